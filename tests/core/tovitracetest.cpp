// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "tovitrace.h"
#include "tovitracewriter.h"

#include "logcapture.h"
#include "tovitestmain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

/// A sink that holds the writing thread inside its first batch until opened, as a stalled disk
/// would.
class GatedSink
{
public:
    // Runs on the writing thread. The wait gives the mutex up, so the test can call waitEntered()
    // and release() meanwhile; the batch is added to the text only once the wait has ended.
    void operator()(const QByteArray &lines)
    {
        std::unique_lock<std::mutex> lock(mutex);
        entered = true;
        changed.notify_all();
        // Bounded, so that a test which fails before release() does not leave the writing thread
        // waiting for good. A wait that ends this way is remembered in timedOut.
        changed.wait_for(lock, std::chrono::seconds(10), [this] { return open; });
        timedOut = timedOut || !open;
        written += lines;
    }
    void waitEntered()
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The flag is never cleared, so this returns at once when the writing thread got there
        // first.
        changed.wait_for(lock, std::chrono::seconds(10), [this] { return entered; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The gate stays open from here on: later batches pass without waiting.
        open = true;
        changed.notify_all();
    }
    QList<QByteArray> lines()
    {
        std::lock_guard<std::mutex> lock(mutex);
        QList<QByteArray> out = written.split('\n');
        // Each line ends with a newline, so the split leaves an empty piece at the end: "a\nb\n"
        // gives "a", "b" and "". Dropping it makes the size the number of lines, and zero when
        // nothing was written.
        if (!out.isEmpty() && out.last().isEmpty())
            out.removeLast();
        return out;
    }

    std::mutex mutex;
    // One condition serves two events, entering and opening; each wait tells them apart by its
    // predicate.
    std::condition_variable changed;
    QByteArray written;
    bool entered = false;
    bool open = false;
    // Set when a stall ended by itself after ten seconds. A test that needs the sink stalled until
    // its own release() checks that this stayed false.
    bool timedOut = false;
};

// Gives an empty object for text that is not one whole JSON object, which is how the tests
// recognise a line cut short.
QJsonObject parse(const QByteArray &line)
{
    return QJsonDocument::fromJson(line).object();
}

int s_evaluated = 0;
// Hands the value through unchanged; the count shows whether, and how often, the macro evaluated
// the field it was given.
QJsonValue counted(const QJsonValue &v)
{
    ++s_evaluated;
    return v;
}

} // namespace

// The two tests about a stalled sink build a ToviTraceWriter of their own over GatedSink. The
// others, formatLine() apart, start the trace that the whole process shares, so no two of them may
// have it running at once.
class ToviTraceTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this after every test and every data row, also when a check failed and
    // returned early, so a trace left running does not reach the next one.
    void cleanup() { tovitrace::stop(); }

    void fullQueueDropsAndCountsWithoutBlocking_data();
    void fullQueueDropsAndCountsWithoutBlocking();
    void linesLeaveInOrder();
    void formatLine_data();
    void formatLine();
    void disabledTraceEvaluatesNothing();
    void contentOnlyWhenAskedFor_data();
    void contentOnlyWhenAskedFor();
    void unopenableFileIsRefused();
    void whatIsNotARegularFileIsRefusedAtOnce_data();
    void whatIsNotARegularFileIsRefusedAtOnce();
    void failedWriteIsNamedOnceAndCounted();
    void stalledSinkDoesNotHoldTheProcess();
    void traceFileIsPrivate();
};

void ToviTraceTest::fullQueueDropsAndCountsWithoutBlocking_data()
{
    QTest::addColumn<int>("maxLines");
    QTest::addColumn<qint64>("maxBytes");
    QTest::addColumn<int>("offered");
    QTest::addColumn<int>("kept");

    // Every line below is 10 bytes with its newline.
    QTest::addRow("line bound") << 8 << qint64(1 << 20) << 20 << 8;
    // 50 bytes hold five lines of 10, so 15 of the 20 are dropped long before the bound of 1000
    // lines counts.
    QTest::addRow("byte bound") << 1000 << qint64(50) << 20 << 5;
    QTest::addRow("room for all") << 100 << qint64(1 << 20) << 20 << 20;
}

void ToviTraceTest::fullQueueDropsAndCountsWithoutBlocking()
{
    QFETCH(int, maxLines);
    QFETCH(qint64, maxBytes);
    QFETCH(int, offered);
    QFETCH(int, kept);

    // Shared with the function given to the writer, so the sink can still be read once the writer
    // is gone.
    auto sink = std::make_shared<GatedSink>();
    {
        ToviTraceWriter writer(
            [sink](const QByteArray &lines) {
                (*sink)(lines);
                return true;
            },
            maxLines, maxBytes);
        // The first line takes the writing thread into the stalled sink.
        QVERIFY(writer.append(QByteArrayLiteral("stall-000")));
        // Until the writing thread has taken the first line, that line could still fill a place in
        // the queue, and the first row would accept 7 lines instead of 8.
        sink->waitEntered();

        int accepted = 0;
        for (int i = 0; i < offered; ++i)
            accepted += writer.append(QByteArrayLiteral("line-") + QByteArray::number(i).rightJustified(4, '0')) ? 1 : 0;
        {
            // Every append returned while the sink was still stalled: nobody waited for it.
            std::lock_guard<std::mutex> lock(sink->mutex);
            QVERIFY(!sink->open);
        }
        QCOMPARE(accepted, kept);
        // Asked while the sink is still stalled: a line is counted as dropped when it is refused,
        // not when the notice gets written.
        QCOMPARE(writer.droppedLines(), quint64(offered - kept));
        // Must come before flush(), which would otherwise wait on a sink that nobody opens.
        sink->release();
        writer.flush();
    }
    QVERIFY(!sink->timedOut);

    const QList<QByteArray> lines = sink->lines();
    const int dropped = offered - kept;
    // The stalled line, the kept ones and one notice if there is a gap: 1 + 8 + 1 = 10 for the
    // line bound, 1 + 20 + 0 = 21 where there is room for all.
    QCOMPARE(lines.size(), 1 + kept + (dropped > 0 ? 1 : 0));
    QCOMPARE(lines.first(), QByteArrayLiteral("stall-000"));
    // A full queue refuses the newcomer and keeps what it holds, so the survivors are the first
    // ones offered: line-0000 to line-0007 in the first row.
    for (int i = 0; i < kept; ++i)
        QCOMPARE(lines.at(1 + i), QByteArrayLiteral("line-") + QByteArray::number(i).rightJustified(4, '0'));
    if (dropped > 0) {
        // The gap is written into the trace itself, with its size.
        const QJsonObject notice = parse(lines.last());
        QCOMPARE(notice.value(QLatin1String("event")).toString(), QStringLiteral("trace_dropped"));
        QCOMPARE(notice.value(QLatin1String("lines")).toInt(), dropped);
        QVERIFY(notice.value(QLatin1String("t_us")).toDouble() > 0);
    }
}

void ToviTraceTest::linesLeaveInOrder()
{
    // Four producers at once: each one's lines keep their order, and none is lost while the
    // queue has room.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("trace.jsonl"));
    QVERIFY(tovitrace::start(path, false));
    const int perThread = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, perThread] {
            const QString task = QStringLiteral("task-%1").arg(t);
            for (int i = 0; i < perThread; ++i)
                TOVI_TRACE("reply", task, {"n", i});
        });
    }
    // All producers must be done before the flush, or lines added after it began could be missing
    // from what it waits for.
    for (std::thread &t : threads)
        t.join();
    tovitrace::flush();
    // Checked before the file is read, so that a drop for want of room is not mistaken for a fault
    // of order.
    QCOMPARE(tovitrace::droppedLines(), quint64(0));
    tovitrace::stop();

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The number expected next from each task. A task not seen yet gives 0, so each must begin at
    // 0 and go up by one; lines of different tasks may mix freely.
    QMap<QString, int> next;
    int count = 0;
    while (!file.atEnd()) {
        const QJsonObject event = parse(file.readLine().trimmed());
        const QString task = event.value(QLatin1String("task")).toString();
        QCOMPARE(event.value(QLatin1String("n")).toInt(), next.value(task));
        next[task] = next.value(task) + 1;
        ++count;
    }
    // The numbering alone would miss a lost tail: a task that stopped at 498 would still be in
    // order.
    QCOMPARE(count, 4 * perThread);
}

void ToviTraceTest::formatLine_data()
{
    QTest::addColumn<QString>("task");
    // Compared byte for byte, so the order of the members is part of what is tested, as well as
    // the escapes.
    QTest::addColumn<QByteArray>("expected");

    QTest::addRow("plain") << QStringLiteral("1798052615357_2.2_8619f392388d")
                           << QByteArrayLiteral("{\"t_us\":42,\"task\":\"1798052615357_2.2_8619f392388d\",\"event\":\"call\","
                                                "\"action\":\"ping\",\"arg_bytes\":17}");
    QTest::addRow("escaped") << QStringLiteral("a\"b\\c\nd\x01")
                             << QByteArrayLiteral("{\"t_us\":42,\"task\":\"a\\\"b\\\\c\\nd\\u0001\",\"event\":\"call\","
                                                  "\"action\":\"ping\",\"arg_bytes\":17}");
    QTest::addRow("not ascii") << QStringLiteral("会话")
                               << QByteArrayLiteral("{\"t_us\":42,\"task\":\"\xe4\xbc\x9a\xe8\xaf\x9d\",\"event\":\"call\","
                                                    "\"action\":\"ping\",\"arg_bytes\":17}");
}

void ToviTraceTest::formatLine()
{
    QFETCH(QString, task);
    QFETCH(QByteArray, expected);
    // The undefined "args" must leave no member behind, not even a null: the expected lines end
    // after arg_bytes.
    const QByteArray line = tovitrace::formatLine(
        42, "call", task, {{"action", QStringLiteral("ping")}, {"arg_bytes", 17}, {"args", QJsonValue(QJsonValue::Undefined)}});
    QCOMPARE(line, expected);
    // Reading the line back shows that the escapes are valid JSON which restores the task exactly.
    QCOMPARE(parse(line).value(QLatin1String("task")).toString(), task);
}

void ToviTraceTest::disabledTraceEvaluatesNothing()
{
    tovitrace::stop();
    QVERIFY(!tovitrace::enabled());
    s_evaluated = 0;
    TOVI_TRACE("call", QStringLiteral("t"), {"action", counted(QStringLiteral("ping"))});
    // A function's arguments would be evaluated before the call. The macro tests first, so a call
    // site may name a costly field without paying for it while the trace is off.
    QCOMPARE(s_evaluated, 0);

    QTemporaryDir dir;
    QVERIFY(tovitrace::start(dir.filePath(QStringLiteral("trace.jsonl")), false));
    TOVI_TRACE("call", QStringLiteral("t"), {"action", counted(QStringLiteral("ping"))});
    // Once and not twice: a field with a side effect must not be repeated by the macro's
    // expansion.
    QCOMPARE(s_evaluated, 1);
}

void ToviTraceTest::contentOnlyWhenAskedFor_data()
{
    QTest::addColumn<bool>("withContent");
    QTest::addRow("by default") << false;
    // Only a label for the row: the flag goes straight to start(), and the environment is not
    // touched here.
    QTest::addRow("TOVI_TRACE_CONTENT=1") << true;
}

void ToviTraceTest::contentOnlyWhenAskedFor()
{
    QFETCH(bool, withContent);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("trace.jsonl"));
    QVERIFY(tovitrace::start(path, withContent));
    const QVariantMap args{{QStringLiteral("question"), QStringLiteral("my secret document")}};
    TOVI_TRACE("call", QStringLiteral("t"), {"action", QStringLiteral("ping")}, {"args", tovitrace::content(args)});
    // There is no flush() before this, so the test also relies on stop() writing out what is still
    // queued.
    tovitrace::stop();

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray all = file.readAll();
    // Searched in the raw bytes, so that the text would be found under any member's name, not just
    // "args".
    QCOMPARE(all.contains("my secret document"), withContent);
    // The whole file is parsed as one object, so a second line would give an empty one and fail
    // the next check.
    const QJsonObject event = parse(all.trimmed());
    QCOMPARE(event.value(QLatin1String("action")).toString(), QStringLiteral("ping"));
    QCOMPARE(event.contains(QLatin1String("args")), withContent);
}

void ToviTraceTest::unopenableFileIsRefused()
{
    QTemporaryDir dir;
    // The parent folder is missing, and start() is expected to fail rather than create it.
    QVERIFY(!tovitrace::start(dir.filePath(QStringLiteral("no-such-folder/trace.jsonl")), false));
    QVERIFY(!tovitrace::enabled());
}

void ToviTraceTest::whatIsNotARegularFileIsRefusedAtOnce_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    // The system's own message for a missing path; the other rows expect the library's wording,
    // since there the path does exist.
    QTest::addRow("missing folder") << QStringLiteral("missing") << QStringLiteral("No such file or directory");
    // Opening a FIFO for writing waits for a reader: the host's thread would hang for good.
    QTest::addRow("FIFO without a reader") << QStringLiteral("fifo") << QStringLiteral("is not a regular file");
    // A reader that never reads: every write would wait, and the process could not end.
    QTest::addRow("FIFO with a reader") << QStringLiteral("fifo with reader") << QStringLiteral("is not a regular file");
    QTest::addRow("folder") << QStringLiteral("folder") << QStringLiteral("is not a regular file");
    // This device can be opened for writing and fails only at the write, so a successful open is
    // not enough to accept a path.
    QTest::addRow("device") << QStringLiteral("device") << QStringLiteral("is not a regular file");
}

void ToviTraceTest::whatIsNotARegularFileIsRefusedAtOnce()
{
#ifdef Q_OS_WIN
    QSKIP("POSIX only: FIFOs and /dev/full");
#else
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("trace"));
    int reader = -1;
    if (kind == QLatin1String("missing"))
        path = dir.filePath(QStringLiteral("no-such-folder/trace.jsonl"));
    else if (kind.startsWith(QLatin1String("fifo")))
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (kind == QLatin1String("folder"))
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("trace")));
    else
        path = QStringLiteral("/dev/full");
    // Without O_NONBLOCK this open would itself wait for a writer. The reader has to exist before
    // start() is called, so that opening the FIFO to write would succeed.
    if (kind == QLatin1String("fifo with reader"))
        QVERIFY((reader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK)) >= 0);

    LogCapture log;
    QString error;
    QVERIFY(!tovitrace::start(path, false, &error));
    // Closed before the checks, because a failed one returns from the test and would leave the
    // descriptor open.
    if (reader >= 0)
        ::close(reader);
    QVERIFY2(error.contains(reason), qPrintable(error));
    QVERIFY(!tovitrace::enabled());
    // The caller that asked for the reason names it; the library says nothing of its own.
    QCOMPARE(log.lines().size(), 0);
    // Without a caller to name it, the library does, once.
    QVERIFY(!tovitrace::start(path, false));
    // The first call logged nothing, so this one line is from the second. The FIFO's reader is
    // closed by then, and the refusal must not depend on it.
    QCOMPARE(log.count(QStringLiteral("cannot open the trace file")), 1);
#endif
}

void ToviTraceTest::failedWriteIsNamedOnceAndCounted()
{
#ifdef Q_OS_WIN
    QSKIP("POSIX only: the file size limit (RLIMIT_FSIZE) makes the writes fail");
#else
    // The file may grow by a little more than the first line: the next lines fail as on a full
    // disk, the first of them part way through.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("trace.jsonl"));
    // Longer than the 100 bytes of room left below, so that no padded line can fit whole.
    const QByteArray pad(200, 'x');
    LogCapture log;
    QVERIFY(tovitrace::start(path, false));
    TOVI_TRACE("call", QStringLiteral("first"), {"pad", QString::fromLatin1(pad)});
    // The first line has to be in the file before its size is taken for the limit.
    QVERIFY(tovitrace::flush());

    struct sigaction ignore = {}, previous = {};
    // By default this signal ends the process when a write passes the limit; ignored, it lets the
    // write fail with an error instead.
    ignore.sa_handler = SIG_IGN;
    QCOMPARE(::sigaction(SIGXFSZ, &ignore, &previous), 0);
    rlimit limit = {}, original = {};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &original), 0);
    limit = original;
    // Only the soft limit is lowered, so the original can be put back without privileges. The next
    // line has over 200 bytes: about 100 of them fit, then the write fails.
    limit.rlim_cur = rlim_t(QFileInfo(path).size() + 100);
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    for (int i = 0; i < 3; ++i) {
        TOVI_TRACE("reply", QStringLiteral("lost"), {"n", i}, {"pad", QString::fromLatin1(pad)});
        // Flushed one at a time, so that the writer meets three failures and not one batch; they
        // must still give a single warning.
        tovitrace::flush();
    }
    // The limit holds for the whole process, so it is lifted before the results are checked. The
    // signal's handling comes back after it, since a write past the limit would be deadly in
    // between.
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &original), 0);
    QCOMPARE(::sigaction(SIGXFSZ, &previous, nullptr), 0);

    QCOMPARE(log.count(QStringLiteral("cannot write the trace file")), 1);
    // The line cut part way counts as lost, like the two after it.
    QCOMPARE(tovitrace::droppedLines(), quint64(3));
    // Room again: the next event says how many were lost, on a line of its own.
    TOVI_TRACE("call", QStringLiteral("after"), {"n", 3});
    QVERIFY(tovitrace::flush());
    tovitrace::stop();

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    QVERIFY(lines.size() >= 4);
    QCOMPARE(lines.last(), QByteArray()); // the file ends with a whole line
    QCOMPARE(parse(lines.at(0)).value(QLatin1String("task")).toString(), QStringLiteral("first"));
    // The line cut by the failure, ended where it was cut.
    QVERIFY(parse(lines.at(1)).isEmpty());
    // Counted from the end, whatever the failed writes left in between: the last piece is empty,
    // the notice stands before it, and this event before the notice.
    QCOMPARE(parse(lines.at(lines.size() - 3)).value(QLatin1String("task")).toString(), QStringLiteral("after"));
    const QJsonObject notice = parse(lines.at(lines.size() - 2));
    QCOMPARE(notice.value(QLatin1String("event")).toString(), QStringLiteral("trace_dropped"));
    QCOMPARE(notice.value(QLatin1String("lines")).toInt(), 3);
#endif
}

void ToviTraceTest::stalledSinkDoesNotHoldTheProcess()
{
    // A sink that never returns (a file on a hung network share): the writer's owner waits the
    // stop time it was given, not for ever.
    auto sink = std::make_shared<GatedSink>();
    QElapsedTimer clock;
    {
        ToviTraceWriter writer(
            [sink](const QByteArray &lines) {
                (*sink)(lines);
                return true;
            },
            ToviTraceWriter::DefaultMaxLines, ToviTraceWriter::DefaultMaxBytes, 50);
        QVERIFY(writer.append(QByteArrayLiteral("stall")));
        sink->waitEntered();
        // A flush that runs out of time says so by returning false.
        QVERIFY(!writer.flush(50));
        // Started as the last step of the block, so that it measures the writer's destructor
        // alone.
        clock.start();
    }
    // Far above the 50 ms stop time, for slow machines, yet well below the ten seconds the sink
    // would hold a destructor that waited for it.
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    // Lets the thread that was left behind finish now.
    sink->release();
}

void ToviTraceTest::traceFileIsPrivate()
{
#ifdef Q_OS_WIN
    QSKIP("POSIX only: file modes and the umask (a Windows file takes its folder's access rules)");
#else
    // The trace may hold the user's documents: readable by its owner only, whatever the umask.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("trace.jsonl"));
    // With this umask a file created with the usual 0666 would be 0644, readable by all, so a
    // private mode has to come from start(). The old mask is put back before any check can return.
    const mode_t mask = ::umask(022);
    const bool started = tovitrace::start(path, true);
    ::umask(mask);
    QVERIFY(started);
    tovitrace::stop();
    // Takes away the owner's read and write, which Qt also reports as the current user's; nothing
    // may remain for the group, for others or for execution.
    QCOMPARE(QFileInfo(path).permissions() & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
             QFileDevice::Permissions());
#endif
}

TOVI_TEST_MAIN(ToviTraceTest)
#include "tovitracetest.moc"
