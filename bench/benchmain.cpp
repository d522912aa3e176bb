// Figures of the library's IPC path, each beside the measurement it is judged against, all in
// one run against the same benchmark server (tovibench-server, a child process):
//   - streamed results: a stream of pushed chunks through the library to a receiver's slot,
//     beside the bare Thrift decode of the same frames (the floor) and a hand-written pipeline;
//   - round trip: asyncCall to the result in the receiver's slot, beside a bare Thrift call;
//   - outstanding calls: heap per unanswered call, and delivery cost at 10 and at 10 000.
//
// Usage: tovibench [--count N] [--runs R] [--calls C] [--outstanding K] [--strict]

#include "bench/benchclients.h"
#include "bench/benchreceiver.h"
#include "bench/benchwire.h"
#include "toviclientmgr.h"

#include <lumolite/kcoreapplication.h>
#include <lumolite/kdcinfoc.h>
#include <lumolite/kipcendpoint.h>

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include <malloc.h>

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

struct Options {
    int count = 50000;
    int runs = 5;
    int calls = 2000;
    int outstanding = 10000;
    int deliveries = 20000;
    bool strict = false;
};

class Bench
{
public:
    Bench(const Options &options, const QString &socketPath)
        : m_options(options)
        , m_socketPath(socketPath)
        , m_receiver(&m_clock)
    {
        m_clock.start();
        // Keeps processEvents() waking up, so that a wait notices its deadline.
        m_tick.start(50);
    }

    bool run();

private:
    /// Runs the event loop until done() holds; false after timeoutMs.
    bool waitFor(const std::function<bool()> &done, int timeoutMs, const char *what);
    QString call(BenchReceiver *receiver, const char *action, int count = -1, const QString &taskId = QString());
    bool reconnected();

    bool streamFloor(int run, double *nsPerResult);
    bool streamPlain(int run, double *nsPerResult);
    bool streamLibrary(int run, double *nsPerResult);
    bool roundTripBare(int calls, std::vector<qint64> *samples);
    bool roundTripLibrary(int calls, std::vector<qint64> *samples);
    bool outstandingCalls(int k, double *bytesPerCall, double *nsPerDelivery);

    Options m_options;
    QString m_socketPath;
    QElapsedTimer m_clock;
    QTimer m_tick;
    BenchReceiver m_receiver;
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

QString Bench::call(BenchReceiver *receiver, const char *action, int count, const QString &taskId)
{
    tovi::ToviIpcArg arg;
    arg.action = QString::fromLatin1(action);
    if (count >= 0)
        arg.argMap.insert(QStringLiteral("count"), count);
    // What an editor sends along with a request: its text and the options of the call.
    arg.argMap.insert(QStringLiteral("query"), QStringLiteral("Summarise the selected paragraph in two sentences."));
    arg.argMap.insert(QStringLiteral("ext"), QJsonObject{{QStringLiteral("component"), QStringLiteral("writer")}});
    return ToviClientMgr::instance()->asyncCall(QStringLiteral("copilotIpcCall"), Q_ARG(tovi::ToviIpcArg, arg), receiver,
                                                QStringLiteral("onResult"), taskId);
}

bool Bench::reconnected()
{
    ToviClientMgr *mgr = ToviClientMgr::instance();
    return waitFor([mgr] { return mgr->isConnected() && mgr->taskCount() == 0; }, 30000, "the library to reconnect");
}

bool Bench::streamFloor(int run, double *nsPerResult)
{
    FloorStreamClient client(&m_clock);
    if (!client.open(m_socketPath))
        return false;
    client.start("floor-" + std::to_string(run), m_options.count);
    if (!waitFor([&] { return client.messages >= client.expected; }, 120000, "the floor's stream"))
        return false;
    *nsPerResult = double(client.lastNs - client.firstNs) / m_options.count;
    return true;
}

bool Bench::streamPlain(int run, double *nsPerResult)
{
    BenchReceiver receiver(&m_clock);
    PlainStreamClient client(&m_clock, &receiver);
    if (!client.open(m_socketPath))
        return false;
    client.start("plain-" + std::to_string(run), m_options.count);
    if (!waitFor([&] { return receiver.finals >= 1; }, 120000, "the plain pipeline's stream"))
        return false;
    if (receiver.count != m_options.count + 1) {
        std::fprintf(stderr, "tovibench: plain pipeline delivered %d of %d\n", receiver.count, m_options.count + 1);
        return false;
    }
    *nsPerResult = double(receiver.lastNs - receiver.firstNs) / m_options.count;
    return true;
}

bool Bench::streamLibrary(int run, double *nsPerResult)
{
    BenchReceiver receiver(&m_clock);
    call(&receiver, BenchWire::Action::Stream, m_options.count, QStringLiteral("library-%1").arg(run));
    if (!waitFor([&] { return receiver.finals >= 1; }, 120000, "the library's stream"))
        return false;
    if (receiver.count != m_options.count + 1 || receiver.errors != 0) {
        std::fprintf(stderr, "tovibench: library delivered %d of %d (%d errors)\n", receiver.count, m_options.count + 1, receiver.errors);
        return false;
    }
    *nsPerResult = double(receiver.lastNs - receiver.firstNs) / m_options.count;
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
    BenchReceiver receiver(&m_clock);
    int remaining = calls;
    qint64 sentNs = 0;
    std::function<void()> next = [&] {
        sentNs = m_clock.nsecsElapsed();
        call(&receiver, BenchWire::Action::Echo);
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

bool Bench::outstandingCalls(int k, double *bytesPerCall, double *nsPerDelivery)
{
    BenchReceiver held(&m_clock);
    BenchReceiver pushed(&m_clock);
    const qint64 before = heapInUse();
    for (int i = 0; i < k; ++i)
        call(&held, BenchWire::Action::Hold);
    // The server answers this one only after it has read every call before it.
    call(&pushed, BenchWire::Action::Push, 1);
    if (!waitFor([&] { return pushed.finals >= 1; }, 60000, "the calls to be sent"))
        return false;
    const qint64 after = heapInUse();
    *bytesPerCall = double(after - before) / k;

    pushed.reset();
    call(&pushed, BenchWire::Action::Push, m_options.deliveries);
    if (!waitFor([&] { return pushed.finals >= 1; }, 120000, "the pushed results"))
        return false;
    *nsPerDelivery = double(pushed.lastNs - pushed.firstNs) / (m_options.deliveries - 1);

    // The server drops the connection: every call still outstanding ends with one result.
    BenchReceiver dropped(&m_clock);
    call(&dropped, BenchWire::Action::Drop);
    if (!waitFor([&] { return held.count == k && dropped.count == 1; }, 60000, "the outstanding calls to end"))
        return false;
    if (held.errors != k) {
        std::fprintf(stderr, "tovibench: %d of %d outstanding calls ended with an error\n", held.errors, k);
        return false;
    }
    return reconnected();
}

bool Bench::run()
{
    const Options &o = m_options;
    const QByteArray sample = BenchWire::Encoder().call("newChatMsg", BenchWire::chunk("1703332800123_5f0c2a_3f2a9c1e7b4d", 1, false), 1);
    std::printf("toviclient IPC benchmark (%d CPUs)\n", QThread::idealThreadCount());
    std::printf("streams of %d chunks of %d bytes, median of %d runs; %d round trips; %d outstanding calls\n\n", o.count, sample.size(),
                o.runs, o.calls, o.outstanding);

    // Warm up: connection, first-use statics, the in-process server probe, allocator pools.
    std::vector<qint64> warm;
    if (!roundTripLibrary(200, &warm) || !roundTripBare(200, &warm))
        return false;

    std::vector<double> floor, plain, library;
    for (int run = 0; run < o.runs; ++run) {
        double f = 0, p = 0, l = 0;
        if (!streamFloor(run, &f) || !streamPlain(run, &p) || !streamLibrary(run, &l))
            return false;
        floor.push_back(f);
        plain.push_back(p);
        library.push_back(l);
    }
    const double floorNs = median(floor), plainNs = median(plain), libraryNs = median(library);
    // Short alternating blocks, so that both see the same machine.
    std::vector<qint64> bare, lib;
    const int blocks = std::max(1, o.calls / 100);
    for (int block = 0; block < blocks; ++block) {
        if (!roundTripBare(o.calls / blocks, &bare) || !roundTripLibrary(o.calls / blocks, &lib))
            return false;
    }
    double bytesK = 1e18, cost10 = 1e18, costK = 1e18;
    // Alternating rounds, the best of each: a loaded machine only ever adds time. Heap per call
    // is read at K only; with 10 calls the allocator's own rounding would dominate.
    for (int round = 0; round < 3; ++round) {
        double bytes = 0, cost = 0;
        if (!outstandingCalls(10, &bytes, &cost))
            return false;
        cost10 = std::min(cost10, cost);
        if (!outstandingCalls(o.outstanding, &bytes, &cost))
            return false;
        bytesK = std::min(bytesK, bytes);
        costK = std::min(costK, cost);
    }

    int met = 0;
    auto verdict = [&met](bool ok) {
        met += ok ? 1 : 0;
        return ok ? "ok" : "MISSED";
    };
    std::printf("streamed results (one task, pushed chunks to a receiver's slot)\n");
    std::printf("  floor: bare Thrift decode      %8.2f us/result %10.0f results/s\n", floorNs / 1000, 1e9 / floorNs);
    std::printf("  plain pipeline by hand         %8.2f us/result %10.0f results/s\n", plainNs / 1000, 1e9 / plainNs);
    std::printf("  library                        %8.2f us/result %10.0f results/s\n", libraryNs / 1000, 1e9 / libraryNs);
    const double vsPlain = plainNs / libraryNs;
    std::printf("  throughput library/plain %.2f (target >= 0.50) %s\n", vsPlain, verdict(vsPlain >= 0.5));
    std::printf("  throughput library/floor %.3f\n\n", floorNs / libraryNs);

    const double bareMedian = percentile(bare, 0.5), bareP99 = percentile(bare, 0.99);
    const double libMedian = percentile(lib, 0.5), libP99 = percentile(lib, 0.99);
    std::printf("round trip (call to its result in the receiver's slot)\n");
    std::printf("  bare Thrift call    median %8.1f us   p99 %8.1f us\n", bareMedian / 1000, bareP99 / 1000);
    std::printf("  library asyncCall   median %8.1f us   p99 %8.1f us\n", libMedian / 1000, libP99 / 1000);
    std::printf("  library/bare        median %8.2f (target <= 2.00) %s   p99 %.2f\n\n", libMedian / bareMedian,
                verdict(libMedian <= 2 * bareMedian), libP99 / bareP99);

    std::printf("outstanding calls\n");
    std::printf("  heap per outstanding call with %d outstanding: %.0f bytes (target <= 2048) %s\n", o.outstanding, bytesK,
                verdict(bytesK <= 2048));
    // Flat: no cost per outstanding call. The map of outstanding calls is ordered, so a lookup
    // grows with the logarithm (a few more cache misses); anything that touched every
    // outstanding call would show a ratio in the hundreds.
    const double growth = costK / cost10;
    std::printf("  delivery with 10 outstanding %.2f us/result, with %d %.2f us/result: ratio %.2f (target <= 1.50, flat) %s\n",
                cost10 / 1000, o.outstanding, costK / 1000, growth, verdict(growth <= 1.5));
    std::printf("\ntargets met: %d of 4 (log lines written and dropped: %lld)\n", met, s_logLines);
    return !o.strict || met == 4;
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
    const QCommandLineOption count(QStringLiteral("count"), QStringLiteral("Chunks per stream."), QStringLiteral("N"),
                                   QStringLiteral("50000"));
    const QCommandLineOption runs(QStringLiteral("runs"), QStringLiteral("Streams per pipeline."), QStringLiteral("R"),
                                  QStringLiteral("5"));
    const QCommandLineOption calls(QStringLiteral("calls"), QStringLiteral("Round trips per pipeline."), QStringLiteral("C"),
                                   QStringLiteral("2000"));
    const QCommandLineOption outstanding(QStringLiteral("outstanding"), QStringLiteral("Outstanding calls."), QStringLiteral("K"),
                                         QStringLiteral("10000"));
    const QCommandLineOption strict(QStringLiteral("strict"), QStringLiteral("Exit with 1 when a target is missed."));
    parser.addOptions({count, runs, calls, outstanding, strict});
    parser.process(app);
    Options options;
    options.count = std::max(10, parser.value(count).toInt());
    options.runs = std::max(1, parser.value(runs).toInt());
    options.calls = std::max(4, parser.value(calls).toInt());
    options.outstanding = std::max(10, parser.value(outstanding).toInt());
    options.strict = parser.isSet(strict);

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
