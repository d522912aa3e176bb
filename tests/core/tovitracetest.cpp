// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "tovitrace.h"
#include "tovitracewriter.h"

#include "tovitestmain.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

/// A sink that holds the writing thread inside its first batch until opened, as a stalled disk
/// would.
class GatedSink
{
public:
    void operator()(const QByteArray &lines)
    {
        std::unique_lock<std::mutex> lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(10), [this] { return open; });
        timedOut = timedOut || !open;
        written += lines;
    }
    void waitEntered()
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(10), [this] { return entered; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
    QList<QByteArray> lines()
    {
        std::lock_guard<std::mutex> lock(mutex);
        QList<QByteArray> out = written.split('\n');
        if (!out.isEmpty() && out.last().isEmpty())
            out.removeLast();
        return out;
    }

    std::mutex mutex;
    std::condition_variable changed;
    QByteArray written;
    bool entered = false;
    bool open = false;
    bool timedOut = false;
};

QJsonObject parse(const QByteArray &line)
{
    return QJsonDocument::fromJson(line).object();
}

int s_evaluated = 0;
QJsonValue counted(const QJsonValue &v)
{
    ++s_evaluated;
    return v;
}

} // namespace

class ToviTraceTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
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
};

void ToviTraceTest::fullQueueDropsAndCountsWithoutBlocking_data()
{
    QTest::addColumn<int>("maxLines");
    QTest::addColumn<qint64>("maxBytes");
    QTest::addColumn<int>("offered");
    QTest::addColumn<int>("kept");

    // Every line below is 10 bytes with its newline.
    QTest::addRow("line bound") << 8 << qint64(1 << 20) << 20 << 8;
    QTest::addRow("byte bound") << 1000 << qint64(50) << 20 << 5;
    QTest::addRow("room for all") << 100 << qint64(1 << 20) << 20 << 20;
}

void ToviTraceTest::fullQueueDropsAndCountsWithoutBlocking()
{
    QFETCH(int, maxLines);
    QFETCH(qint64, maxBytes);
    QFETCH(int, offered);
    QFETCH(int, kept);

    auto sink = std::make_shared<GatedSink>();
    {
        ToviTraceWriter writer([sink](const QByteArray &lines) { (*sink)(lines); }, maxLines, maxBytes);
        // The first line takes the writing thread into the stalled sink.
        QVERIFY(writer.append(QByteArrayLiteral("stall-000")));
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
        QCOMPARE(writer.droppedLines(), quint64(offered - kept));
        sink->release();
        writer.flush();
    }
    QVERIFY(!sink->timedOut);

    const QList<QByteArray> lines = sink->lines();
    const int dropped = offered - kept;
    QCOMPARE(lines.size(), 1 + kept + (dropped > 0 ? 1 : 0));
    QCOMPARE(lines.first(), QByteArrayLiteral("stall-000"));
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
    for (std::thread &t : threads)
        t.join();
    tovitrace::flush();
    QCOMPARE(tovitrace::droppedLines(), quint64(0));
    tovitrace::stop();

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QMap<QString, int> next;
    int count = 0;
    while (!file.atEnd()) {
        const QJsonObject event = parse(file.readLine().trimmed());
        const QString task = event.value(QLatin1String("task")).toString();
        QCOMPARE(event.value(QLatin1String("n")).toInt(), next.value(task));
        next[task] = next.value(task) + 1;
        ++count;
    }
    QCOMPARE(count, 4 * perThread);
}

void ToviTraceTest::formatLine_data()
{
    QTest::addColumn<QString>("task");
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
    const QByteArray line = tovitrace::formatLine(
        42, "call", task, {{"action", QStringLiteral("ping")}, {"arg_bytes", 17}, {"args", QJsonValue(QJsonValue::Undefined)}});
    QCOMPARE(line, expected);
    QCOMPARE(parse(line).value(QLatin1String("task")).toString(), task);
}

void ToviTraceTest::disabledTraceEvaluatesNothing()
{
    tovitrace::stop();
    QVERIFY(!tovitrace::enabled());
    s_evaluated = 0;
    TOVI_TRACE("call", QStringLiteral("t"), {"action", counted(QStringLiteral("ping"))});
    QCOMPARE(s_evaluated, 0);

    QTemporaryDir dir;
    QVERIFY(tovitrace::start(dir.filePath(QStringLiteral("trace.jsonl")), false));
    TOVI_TRACE("call", QStringLiteral("t"), {"action", counted(QStringLiteral("ping"))});
    QCOMPARE(s_evaluated, 1);
}

void ToviTraceTest::contentOnlyWhenAskedFor_data()
{
    QTest::addColumn<bool>("withContent");
    QTest::addRow("by default") << false;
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
    tovitrace::stop();

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray all = file.readAll();
    QCOMPARE(all.contains("my secret document"), withContent);
    const QJsonObject event = parse(all.trimmed());
    QCOMPARE(event.value(QLatin1String("action")).toString(), QStringLiteral("ping"));
    QCOMPARE(event.contains(QLatin1String("args")), withContent);
}

void ToviTraceTest::unopenableFileIsRefused()
{
    QTemporaryDir dir;
    QVERIFY(!tovitrace::start(dir.filePath(QStringLiteral("no-such-folder/trace.jsonl")), false));
    QVERIFY(!tovitrace::enabled());
}

TOVI_TEST_MAIN(ToviTraceTest)
#include "tovitracetest.moc"
