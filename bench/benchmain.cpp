// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// Figures of the library's IPC path, each beside the measurement it is judged against, all in
// one run against the same benchmark server (tovibench-server, a child process). The library is
// reached as a host reaches it: the shared library's exported functions and request channels.
//   - streamed results: plain and enveloped pieces of 300 B to 1 MiB, all written at once (a
//     flood) or one per read (paced), beside the bare Thrift decode of the same frames (the
//     floor) and a competent hand-written client doing the same work;
//   - channels: 1, 8 and 64 channels streaming at the same time over the one connection;
//   - round trip: the library's added time over a bare Thrift call to the same server, beside the
//     cost of one queued invocation through the event loop, measured in the same run;
//   - outstanding calls: heap and resident bytes per unanswered call, delivery cost with 10 to
//     100 000 of them, and the peak resident memory of a stream of 1 MiB pieces.
//
// Usage: tovibench [--count N] [--runs R] [--calls C] [--outstanding K] [--strict] [--only TEXT]

#include "bench/benchclients.h"
#include "bench/benchhost.h"
#include "bench/benchreceiver.h"
#include "bench/benchwire.h"

#include <lumolite/kcoreapplication.h>
#include <lumolite/kdcinfoc.h>
#include <lumolite/kipcendpoint.h>

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <malloc.h>
#include <sched.h>
#include <unistd.h>

namespace {

/// The host's reporting service sends events away; the test double of the host keeps them all,
/// which would be counted as the library's memory.
class DiscardingDcInfo : public KDcInfoC
{
public:
    void postGeneralEvent(const QString &, const QHash<QString, QString> &, uint, uint, KDcProbability, bool) override { ++posted; }
    qint64 posted = 0;
};

qint64 s_logLines = 0;

/// A host writes log lines to a file; here they are counted and dropped, so that the terminal
/// does not pace the figures.
void countLogLine(QtMsgType, const QMessageLogContext &, const QString &)
{
    ++s_logLines;
}

qint64 heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
}

/// A field of /proc/self/status in bytes ("VmRSS", "VmHWM").
qint64 statusBytes(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

/// Returns the heap's free pages to the system and starts a new peak for VmHWM, so that
/// resident figures count what the next step touches, not what an earlier one left behind.
void resetPeakResident()
{
    malloc_trim(0);
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

/// The first "model name" of /proc/cpuinfo, and how many processors the machine has online.
QString cpuModel()
{
    QFile info(QStringLiteral("/proc/cpuinfo"));
    QString model = QStringLiteral("unknown processor");
    if (info.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : info.readAll().split('\n')) {
            if (line.startsWith("model name")) {
                model = QString::fromUtf8(line.mid(line.indexOf(':') + 1).trimmed());
                break;
            }
        }
    }
    return QStringLiteral("%1, %2 processors online").arg(model).arg(sysconf(_SC_NPROCESSORS_ONLN));
}

/// The processors this process may run on, from its affinity mask (not the machine's count: a
/// run under taskset may use two of fifteen), as "2 processors (0-1)".
QString allowedCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0)
        return QStringLiteral("an unknown set of processors");
    QStringList ranges;
    int first = -1;
    for (int cpu = 0; cpu <= CPU_SETSIZE; ++cpu) {
        const bool in = cpu < CPU_SETSIZE && CPU_ISSET(cpu, &set);
        if (in && first < 0)
            first = cpu;
        if (!in && first >= 0) {
            ranges << (first == cpu - 1 ? QString::number(first) : QStringLiteral("%1-%2").arg(first).arg(cpu - 1));
            first = -1;
        }
    }
    return QStringLiteral("%1 processors (%2)").arg(CPU_COUNT(&set)).arg(ranges.join(QLatin1Char(',')));
}

/// The three load averages of /proc/loadavg.
QString loadAverage()
{
    QFile load(QStringLiteral("/proc/loadavg"));
    if (!load.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    const QList<QByteArray> fields = load.readAll().split(' ');
    return fields.size() >= 3 ? QString::fromLatin1(fields[0] + ' ' + fields[1] + ' ' + fields[2]) : QStringLiteral("unknown");
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double percentile(std::vector<qint64> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(p * double(v.size())));
    return double(v[i]);
}

QString sizeName(int bytes)
{
    if (bytes >= 1024 * 1024)
        return QStringLiteral("%1 MiB").arg(bytes / (1024 * 1024));
    if (bytes >= 1024)
        return QStringLiteral("%1 KiB").arg(bytes / 1024);
    return QStringLiteral("%1 B").arg(bytes);
}

struct Options {
    int count = 20000; ///< pieces of 300 B per stream; larger pieces in proportion, at least 16
    int runs = 5;
    int calls = 2000;
    int outstanding = 100000;
    int deliveries = 20000;
    bool strict = false;
    QString only; ///< run only the streamed rows whose title holds this text (for profiling)
};

/// Counts the targets and words the verdicts.
class Verdicts
{
public:
    const char *operator()(bool ok)
    {
        ++m_total;
        m_met += ok ? 1 : 0;
        return ok ? "met" : "UNMET";
    }
    int met() const { return m_met; }
    int total() const { return m_total; }

private:
    int m_met = 0;
    int m_total = 0;
};

class Bench
{
public:
    Bench(const Options &options, const QString &socketPath)
        : m_options(options)
        , m_socketPath(socketPath)
    {
        m_clock.start();
        // Keeps processEvents() waking up, so that a wait notices its deadline.
        m_tick.start(50);
    }

    bool run();

private:
    bool runFigures(Verdicts &verdict);
    bool channels(Verdicts &verdict);
    bool roundTrip(Verdicts &verdict);
    bool outstanding(Verdicts &verdict);
    struct StreamFigures {
        double floorNs = 0, clientNs = 0, libraryNs = 0;
    };

    /// Runs the event loop until done() holds; false after timeoutMs.
    bool waitFor(const std::function<bool()> &done, int timeoutMs, const char *what);
    LibraryHost &host(int channels);

    bool streamFloor(const StreamSpec &spec, double *nsPerResult);
    bool streamClient(const StreamSpec &spec, double *nsPerResult, qint64 *peakBytes = nullptr);
    bool streamLibrary(const StreamSpec &spec, double *nsPerResult, qint64 *peakBytes = nullptr);
    bool stream(const StreamSpec &spec, StreamFigures *figures);
    bool roundTripBare(int calls, std::vector<qint64> *samples);
    bool roundTripLibrary(int calls, std::vector<qint64> *samples);
    bool queuedHops(int hops, std::vector<qint64> *samples);
    bool outstandingCalls(int k, double *heapPerCall, double *residentPerCall, double *nsPerDelivery);

    int countFor(int bytes, bool paced) const
    {
        const int n = int(qint64(m_options.count) * 300 / bytes) / (paced ? 4 : 1);
        return std::max(16, n);
    }

    Options m_options;
    QString m_socketPath;
    QElapsedTimer m_clock;
    QTimer m_tick;
    std::vector<std::unique_ptr<LibraryHost>> m_hosts;
    int m_serial = 0;
};

bool Bench::waitFor(const std::function<bool()> &done, int timeoutMs, const char *what)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > timeoutMs) {
            std::fprintf(stderr, "tovibench: timed out waiting for %s\n", what);
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

LibraryHost &Bench::host(int channels)
{
    // Channels are made once per size and kept, as a host keeps its channels open.
    for (const auto &h : m_hosts) {
        if (h->channels() == channels)
            return *h;
    }
    m_hosts.push_back(std::make_unique<LibraryHost>(channels));
    return *m_hosts.back();
}

bool Bench::streamFloor(const StreamSpec &spec, double *nsPerResult)
{
    FloorStreamClient client(&m_clock);
    if (!client.open(m_socketPath))
        return false;
    client.start("floor-" + std::to_string(++m_serial), spec);
    if (!waitFor([&] { return client.accepted >= spec.group; }, 120000, "the floor's stream to be ready"))
        return false;
    const qint64 startNs = m_clock.nsecsElapsed();
    client.go();
    if (!waitFor([&] { return client.pushes >= client.expected; }, 120000, "the floor's stream"))
        return false;
    *nsPerResult = double(client.lastNs - startNs) / client.expected;
    return true;
}

/// The receivers of one run's streams, one per task.
class ReceiverSet
{
public:
    ReceiverSet(const QElapsedTimer *clock, int n)
    {
        for (int i = 0; i < n; ++i)
            m_receivers.push_back(std::make_unique<BenchReceiver>(clock));
    }
    BenchReceiver *at(int i) const { return m_receivers[size_t(i)].get(); }
    std::vector<BenchReceiver *> all() const
    {
        std::vector<BenchReceiver *> out;
        for (const auto &r : m_receivers)
            out.push_back(r.get());
        return out;
    }
    int count() const { return sum(&BenchReceiver::count); }
    int finals() const { return sum(&BenchReceiver::finals); }
    int errors() const { return sum(&BenchReceiver::errors); }
    qint64 lastNs() const
    {
        qint64 last = -1;
        for (const auto &r : m_receivers)
            last = std::max(last, r->lastNs);
        return last;
    }
    void reset()
    {
        for (const auto &r : m_receivers)
            r->reset();
    }

private:
    int sum(int BenchReceiver::*field) const
    {
        int n = 0;
        for (const auto &r : m_receivers)
            n += (*r).*field;
        return n;
    }
    std::vector<std::unique_ptr<BenchReceiver>> m_receivers;
};

bool Bench::streamClient(const StreamSpec &spec, double *nsPerResult, qint64 *peakBytes)
{
    ReceiverSet receivers(&m_clock, spec.group);
    CompetentClient client(&m_clock);
    if (!client.open(m_socketPath))
        return false;
    client.start("competent-" + std::to_string(++m_serial), spec, receivers.all());
    if (!waitFor([&] { return receivers.count() >= spec.group; }, 120000, "the competent client's stream to be ready"))
        return false;
    receivers.reset();
    resetPeakResident();
    const qint64 resident = statusBytes("VmRSS");
    const qint64 startNs = m_clock.nsecsElapsed();
    client.go();
    if (!waitFor([&] { return receivers.finals() >= spec.group; }, 120000, "the competent client's stream"))
        return false;
    if (peakBytes)
        *peakBytes = statusBytes("VmHWM") - resident;
    *nsPerResult = double(receivers.lastNs() - startNs) / (spec.group * spec.count);
    return receivers.count() == spec.group * spec.count;
}

bool Bench::streamLibrary(const StreamSpec &spec, double *nsPerResult, qint64 *peakBytes)
{
    LibraryHost &h = host(spec.group);
    ReceiverSet receivers(&m_clock, spec.group);
    for (int i = 0; i < spec.group; ++i) {
        if (h.call(i, receivers.at(i), BenchWire::Action::Stream, streamOptions(spec)).isEmpty())
            return false;
    }
    if (!waitFor([&] { return receivers.count() >= spec.group; }, 120000, "the library's stream to be ready"))
        return false;
    receivers.reset();
    BenchReceiver goReceiver(&m_clock);
    resetPeakResident();
    const qint64 resident = statusBytes("VmRSS");
    const qint64 startNs = m_clock.nsecsElapsed();
    h.call(0, &goReceiver, BenchWire::Action::Go);
    if (!waitFor([&] { return receivers.finals() >= spec.group; }, 120000, "the library's stream"))
        return false;
    if (peakBytes)
        *peakBytes = statusBytes("VmHWM") - resident;
    const int n = receivers.count();
    if (n != spec.group * spec.count || receivers.errors() != 0) {
        std::fprintf(stderr, "tovibench: library delivered %d of %d (%d errors)\n", n, spec.group * spec.count, receivers.errors());
        return false;
    }
    *nsPerResult = double(receivers.lastNs() - startNs) / n;
    // The go call's own answer comes after the last piece.
    return waitFor([&] { return goReceiver.finals >= 1; }, 120000, "the go call's answer");
}

bool Bench::stream(const StreamSpec &spec, StreamFigures *figures)
{
    // Interleaved runs, the median of each: the three see the same machine.
    std::vector<double> floor, client, library;
    for (int run = 0; run < m_options.runs; ++run) {
        double f = 0, p = 0, l = 0;
        if (!streamFloor(spec, &f) || !streamClient(spec, &p) || !streamLibrary(spec, &l))
            return false;
        floor.push_back(f);
        client.push_back(p);
        library.push_back(l);
    }
    figures->floorNs = median(floor);
    figures->clientNs = median(client);
    figures->libraryNs = median(library);
    return true;
}

bool Bench::roundTripBare(int calls, std::vector<qint64> *samples)
{
    BareRoundTripClient client(&m_clock);
    if (!client.open(m_socketPath))
        return false;
    client.start(calls);
    if (!waitFor([&] { return client.remaining <= 0; }, 60000, "bare round trips"))
        return false;
    samples->insert(samples->end(), client.samples.begin(), client.samples.end());
    return true;
}

bool Bench::roundTripLibrary(int calls, std::vector<qint64> *samples)
{
    LibraryHost &h = host(1);
    BenchReceiver receiver(&m_clock);
    int remaining = calls;
    qint64 sentNs = 0;
    std::function<void()> next = [&] {
        sentNs = m_clock.nsecsElapsed();
        h.call(0, &receiver, BenchWire::Action::Echo);
    };
    receiver.onEach = [&](const QString &, const tovi::ToviIpcResult &) {
        samples->push_back(receiver.lastNs - sentNs);
        if (--remaining > 0)
            next();
    };
    next();
    if (!waitFor([&] { return remaining <= 0; }, 60000, "library round trips"))
        return false;
    return receiver.errors == 0;
}

bool Bench::queuedHops(int hops, std::vector<qint64> *samples)
{
    // One queued invocation at a time, each posted by the one before, as a result is handed from
    // one object to the next: from the post to the start of the invoked function.
    QObject target;
    int remaining = hops;
    std::function<void()> post = [&] {
        const qint64 postedNs = m_clock.nsecsElapsed();
        QMetaObject::invokeMethod(
            &target,
            [&, postedNs] {
                samples->push_back(m_clock.nsecsElapsed() - postedNs);
                if (--remaining > 0)
                    post();
            },
            Qt::QueuedConnection);
    };
    post();
    return waitFor([&] { return remaining <= 0; }, 60000, "queued invocations");
}

bool Bench::outstandingCalls(int k, double *heapPerCall, double *residentPerCall, double *nsPerDelivery)
{
    LibraryHost &h = host(1);
    BenchReceiver held(&m_clock);
    BenchReceiver pushed(&m_clock);
    resetPeakResident();
    const qint64 heapBefore = heapInUse();
    const qint64 residentBefore = statusBytes("VmRSS");
    for (int i = 0; i < k; ++i)
        h.call(0, &held, BenchWire::Action::Hold);
    // The server answers this one only after it has read every call before it.
    h.call(0, &pushed, BenchWire::Action::Push, {{"count", "1"}});
    if (!waitFor([&] { return pushed.finals >= 1; }, 120000, "the calls to be sent"))
        return false;
    *heapPerCall = double(heapInUse() - heapBefore) / k;
    *residentPerCall = double(statusBytes("VmRSS") - residentBefore) / k;

    pushed.reset();
    h.call(0, &pushed, BenchWire::Action::Push, {{"count", std::to_string(m_options.deliveries)}});
    if (!waitFor([&] { return pushed.finals >= 1; }, 120000, "the pushed results"))
        return false;
    *nsPerDelivery = double(pushed.lastNs - pushed.firstNs) / (m_options.deliveries - 1);

    // The server answers every held call, then the release itself.
    BenchReceiver released(&m_clock);
    h.call(0, &released, BenchWire::Action::Release);
    if (!waitFor([&] { return held.finals == k && released.finals == 1; }, 120000, "the outstanding calls to end")) {
        std::fprintf(stderr, "tovibench: %d of %d held calls ended, release %d (%d errors)\n", held.count, k, released.count, held.errors);
        return false;
    }
    if (held.errors != 0 || held.count != k) {
        std::fprintf(stderr, "tovibench: %d of %d outstanding calls ended, %d with an error\n", held.count, k, held.errors);
        return false;
    }
    return true;
}

bool Bench::run()
{
    Verdicts verdict;
    if (!runFigures(verdict))
        return false;
    std::printf("\ntargets met: %d of %d (log lines written and dropped: %lld; load average at the end: %s)\n", verdict.met(),
                verdict.total(), s_logLines, qPrintable(loadAverage()));
    return !m_options.strict || verdict.met() == verdict.total();
}

/// The least the library's time over the competent client's must reach on a streamed row: at its
/// rate for small plain pieces; ahead by a fifth where an envelope's payload is taken out, and by
/// half for plain pieces of 4 KiB and more, where the library's skip of the parse and its
/// conversion in place pay most.
double streamTarget(int bytes, bool envelope)
{
    if (envelope)
        return 1.2;
    return bytes >= 4096 ? 1.5 : 1.0;
}

namespace {
/// The library does at least the floor's work for every result, so its ratio cannot pass the
/// client's time over the floor's: an unmet target above that is out of reach in this run,
/// whatever the library does (a paced row is mostly the server's turn-around, which both sides
/// wait for; the library answers a piece before converting it, so it may still beat the floor
/// there).
std::string reach(double ratio, double target, double floorNs, double clientNs)
{
    if (ratio >= target || floorNs <= 0 || clientNs / floorNs >= target)
        return std::string();
    char text[64];
    std::snprintf(text, sizeof(text), " (out of reach in this run: client/floor %.2f)", clientNs / floorNs);
    return text;
}
} // namespace

bool Bench::runFigures(Verdicts &verdict)
{
    const Options &o = m_options;
    std::printf("toviclient IPC benchmark, the library through its exported functions\n");
    std::printf("machine: %s; this process may use %s; load average at the start: %s\n", qPrintable(cpuModel()), qPrintable(allowedCpus()),
                qPrintable(loadAverage()));
    std::printf("medians of %d interleaved runs; figures per result; ratio = competent client's time / library's time\n\n", o.runs);

    // Warm up: connection, first-use statics, the in-process server probe, allocator pools.
    std::vector<qint64> warm;
    if (!roundTripLibrary(200, &warm) || !roundTripBare(200, &warm) || !queuedHops(200, &warm))
        return false;

    std::printf("streamed results: one task, pushed pieces to a receiver's slot\n");
    std::printf("  %-9s %-9s %-6s %7s %11s %11s %11s %7s  %s\n", "piece", "kind", "mode", "count", "floor us", "client us", "library us",
                "ratio", "target");
    double libraryMiB = 0, clientMiB = 0;
    for (const int bytes : {300, 4096, 65536, 1048576}) {
        for (const bool envelope : {false, true}) {
            for (const bool paced : {false, true}) {
                const QString title =
                    QStringLiteral("%1 %2 %3")
                        .arg(sizeName(bytes), QLatin1String(envelope ? "envelope" : "plain"), QLatin1String(paced ? "paced" : "flood"));
                if (!o.only.isEmpty() &&
                    (o.only == QLatin1String("outstanding") || o.only == QLatin1String("round trip") || !title.contains(o.only)))
                    continue;
                StreamSpec spec;
                spec.count = countFor(bytes, paced);
                spec.payload.bytes = bytes;
                spec.payload.envelope = envelope;
                spec.paced = paced;
                StreamFigures f;
                if (!stream(spec, &f))
                    return false;
                const double target = streamTarget(bytes, envelope);
                const double ratio = f.clientNs / f.libraryNs;
                std::printf("  %-9s %-9s %-6s %7d %11.2f %11.2f %11.2f %7.2f  >= %.2f %s%s\n", qPrintable(sizeName(bytes)),
                            envelope ? "envelope" : "plain", paced ? "paced" : "flood", spec.count, f.floorNs / 1000, f.clientNs / 1000,
                            f.libraryNs / 1000, ratio, target, verdict(ratio >= target),
                            reach(ratio, target, f.floorNs, f.clientNs).c_str());
                if (bytes == 1048576 && !envelope && !paced) {
                    libraryMiB = f.libraryNs;
                    clientMiB = f.clientNs;
                }
            }
        }
    }
    if (libraryMiB > 0)
        std::printf("  a 1 MiB piece (plain, flood): library %.2f ms, competent client %.2f ms\n", libraryMiB / 1e6, clientMiB / 1e6);
    std::printf("\n");
    if (o.only == QLatin1String("round trip"))
        return roundTrip(verdict);
    if (!o.only.isEmpty())
        return outstanding(verdict);
    return channels(verdict) && roundTrip(verdict) && outstanding(verdict);
}

bool Bench::channels(Verdicts &verdict)
{
    std::printf("channels: plain 300 B pieces, flood, every channel's task streaming at once\n");
    std::printf("  %-9s %7s %11s %11s %11s %7s  %s\n", "channels", "count", "floor us", "client us", "library us", "ratio", "target");
    for (const int channels : {1, 8, 64}) {
        StreamSpec spec;
        spec.group = channels;
        spec.count = std::max(16, countFor(300, false) / channels);
        StreamFigures f;
        if (!stream(spec, &f))
            return false;
        const double ratio = f.clientNs / f.libraryNs;
        std::printf("  %-9d %7d %11.2f %11.2f %11.2f %7.2f  >= 1.00 %s%s\n", channels, spec.count * channels, f.floorNs / 1000,
                    f.clientNs / 1000, f.libraryNs / 1000, ratio, verdict(ratio >= 1.0), reach(ratio, 1.0, f.floorNs, f.clientNs).c_str());
    }
    std::printf("\n");
    return true;
}

bool Bench::roundTrip(Verdicts &verdict)
{
    const Options &o = m_options;
    // Short alternating blocks, so that all three see the same machine.
    std::vector<qint64> bare, lib, hop;
    const int blocks = std::max(1, o.calls / 100);
    for (int block = 0; block < blocks; ++block) {
        if (!roundTripBare(o.calls / blocks, &bare) || !roundTripLibrary(o.calls / blocks, &lib) || !queuedHops(o.calls / blocks, &hop))
            return false;
    }
    const double bareMedian = percentile(bare, 0.5), bareP99 = percentile(bare, 0.99);
    const double libMedian = percentile(lib, 0.5), libP99 = percentile(lib, 0.99);
    const double hopMedian = percentile(hop, 0.5);
    const double addedMedian = (libMedian - bareMedian) / 1000, addedP99 = (libP99 - bareP99) / 1000;
    const double hops = addedMedian / (hopMedian / 1000);
    std::printf("round trip: call to its result in the receiver's slot, %d calls each\n", int(bare.size()));
    std::printf("  bare Thrift call    median %8.1f us   p99 %8.1f us\n", bareMedian / 1000, bareP99 / 1000);
    std::printf("  library asyncCall   median %8.1f us   p99 %8.1f us\n", libMedian / 1000, libP99 / 1000);
    std::printf("  one queued invocation through the event loop: median %.2f us\n", hopMedian / 1000);
    // The receiver gets its result by a queued invocation of its own, which the bare call does
    // not make: one of the two is that hand-over. The p99s are the 20th slowest of 2 000 calls,
    // set by the machine's scheduling more than by either side: their difference may come out
    // below zero.
    std::printf("  library adds        median %8.1f us = %.2f queued invocations (target <= 2.00) %s   p99 difference %+.1f us\n\n",
                addedMedian, hops, verdict(hops <= 2.0), addedP99);
    return true;
}

bool Bench::outstanding(Verdicts &verdict)
{
    const Options &o = m_options;
    if (!o.only.isEmpty() && o.only != QLatin1String("outstanding"))
        return true;
    std::printf("outstanding calls: unanswered calls held by the server, then %d results pushed to another task\n", o.deliveries);
    std::vector<int> ks{10, 1000};
    if (o.outstanding > 1000)
        ks.push_back(o.outstanding);
    std::vector<double> heap(ks.size(), 1e18), resident(ks.size(), 1e18), cost(ks.size(), 1e18);
    // Alternating rounds, the best of each: a loaded machine only ever adds time and memory.
    for (int round = 0; round < 3; ++round) {
        for (size_t i = 0; i < ks.size(); ++i) {
            double bytes = 0, rss = 0, ns = 0;
            if (!outstandingCalls(ks[i], &bytes, &rss, &ns))
                return false;
            heap[i] = std::min(heap[i], bytes);
            resident[i] = std::min(resident[i], rss);
            cost[i] = std::min(cost[i], ns);
        }
    }
    for (size_t i = 0; i < ks.size(); ++i) {
        // With 10 calls the allocator's own rounding dominates: no bytes per call there.
        if (ks[i] >= 1000)
            std::printf("  %6d outstanding: delivery %6.2f us/result; per call heap %6.0f B, resident %6.0f B\n", ks[i], cost[i] / 1000,
                        heap[i], resident[i]);
        else
            std::printf("  %6d outstanding: delivery %6.2f us/result\n", ks[i], cost[i] / 1000);
    }
    const double growth = cost.back() / cost.front();
    std::printf("  delivery with %d outstanding / with 10: %.2f (target <= 1.05) %s\n", ks.back(), growth, verdict(growth <= 1.05));
    std::printf("  heap per outstanding call with %d outstanding: %.0f B (target <= 512) %s\n", ks.back(), heap.back(),
                verdict(heap.back() <= 512));

    // Peak resident memory while a stream of 1 MiB pieces arrives, beside the competent client's.
    StreamSpec large;
    large.count = countFor(1048576, false);
    large.payload.bytes = 1048576;
    // Alternating rounds, the least of each, as above.
    qint64 libraryPeak = std::numeric_limits<qint64>::max(), clientPeak = std::numeric_limits<qint64>::max();
    for (int round = 0; round < 3; ++round) {
        qint64 client = 0, library = 0;
        double ns = 0;
        if (!streamClient(large, &ns, &client) || !streamLibrary(large, &ns, &library))
            return false;
        clientPeak = std::min(clientPeak, client);
        libraryPeak = std::min(libraryPeak, library);
    }
    const double peakRatio = clientPeak > 0 ? double(libraryPeak) / double(clientPeak) : 0;
    std::printf("  peak resident growth over a stream of %d pieces of 1 MiB: library %.1f MiB, competent client %.1f MiB: %.2f of it "
                "(target <= 0.50) %s\n",
                large.count, double(libraryPeak) / (1 << 20), double(clientPeak) / (1 << 20), peakRatio,
                verdict(clientPeak > 0 && peakRatio <= 0.5));

    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir runtimeDir;
    if (!runtimeDir.isValid())
        return 1;
    // The library looks for the server in $XDG_RUNTIME_DIR: a folder of this run's own.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir.path()));

    KCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Figures of the IPC path of toviclient."));
    parser.addHelpOption();
    const QCommandLineOption count(QStringLiteral("count"), QStringLiteral("Pieces of 300 B per stream; larger pieces in proportion."),
                                   QStringLiteral("N"), QStringLiteral("20000"));
    const QCommandLineOption runs(QStringLiteral("runs"), QStringLiteral("Runs per figure."), QStringLiteral("R"), QStringLiteral("5"));
    const QCommandLineOption calls(QStringLiteral("calls"), QStringLiteral("Round trips of each kind."), QStringLiteral("C"),
                                   QStringLiteral("2000"));
    const QCommandLineOption outstanding(QStringLiteral("outstanding"), QStringLiteral("The most outstanding calls."), QStringLiteral("K"),
                                         QStringLiteral("100000"));
    const QCommandLineOption strict(QStringLiteral("strict"), QStringLiteral("Exit with 1 when a target is missed."));
    const QCommandLineOption only(
        QStringLiteral("only"),
        QStringLiteral("Only the streamed rows whose title holds TEXT (\"300 B plain flood\"), \"round trip\" or \"outstanding\"."),
        QStringLiteral("TEXT"));
    parser.addOptions({count, runs, calls, outstanding, strict, only});
    parser.process(app);
    Options options;
    options.count = std::max(16, parser.value(count).toInt());
    options.runs = std::max(1, parser.value(runs).toInt());
    options.calls = std::max(4, parser.value(calls).toInt());
    options.outstanding = std::max(10, parser.value(outstanding).toInt());
    options.strict = parser.isSet(strict);
    options.only = parser.value(only);

    DiscardingDcInfo reports;
    app.setDcInfo(&reports);
    qInstallMessageHandler(countLogLine);

    const QString socketPath = KIpcEndpoint::socketPath(QStringLiteral("_TOVI_SERVER_IPC_"));
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("tovibench-server")), {socketPath});
    // Blocking is fine here: this is the benchmark's own setup, not the library.
    if (!server.waitForReadyRead(10000)) {
        std::fprintf(stderr, "tovibench: the benchmark server did not start\n");
        return 1;
    }

    bool ok = false;
    {
        Bench bench(options, socketPath);
        ok = bench.run();
    }
    server.kill();
    server.waitForFinished(5000);
    return ok ? 0 : 1;
}
