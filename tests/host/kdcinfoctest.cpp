// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include <lumolite/kdcinfoc.h>

#include "tovitestmain.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>
#include <vector>

namespace {
// Posts events to KDcInfoC and compares what comes out in memory, through the eventPosted signal
// and in the JSON-lines log file. The payloads carry a numbered request_id, so order, loss and
// duplicates can be read back from any of the three. The log is parsed while the service is still
// alive, so an event must be in the file by the time postGeneralEvent returns. The limit on
// retained events affects memory alone, not the file or the posted count.
QHash<QString, QString> fieldsOf(int i)
{
    // The quotes, the line break and the non-ASCII letter need proper escaping and encoding: a raw
    // line break would split one event over two lines of the log.
    return {{QStringLiteral("request_id"), QStringLiteral("t-%1").arg(i)},
            {QStringLiteral("text"), QStringLiteral("a \"quoted\"\nline \u00e9")}};
}

// A file that cannot be opened gives an empty list, so callers notice it by the number of lines.
QList<QJsonObject> readLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QJsonObject> out;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &line : lines) {
        // A line break at the end of the file leaves an empty last piece after the split.
        if (line.isEmpty())
            continue;
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        // A line that does not parse is kept as a marked object, so it still counts and
        // postingFromSeveralThreads can spot it.
        out.append(error.error == QJsonParseError::NoError ? doc.object() : QJsonObject{{QStringLiteral("broken"), true}});
    }
    return out;
}
} // namespace

class KDcInfoCTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void keepsEveryEventInOrder();
    void writesJsonLinesToTheNamedFile();
    void logFileFromTheEnvironment();
    void unwritableLogFileStillKeepsTheEvent();
    void postingFromSeveralThreads();
    void keepsOnlyTheMostRecentEvents_data();
    void keepsOnlyTheMostRecentEvents();
    void holdsABoundedNumberByDefault();
};

void KDcInfoCTest::keepsEveryEventInOrder()
{
    KDcInfoC dc;
    // The spy records only signals sent after its creation, so it comes before the first post.
    QSignalSpy posted(&dc, &KDcInfoC::eventPosted);
    dc.postGeneralEvent(QStringLiteral("copilot_sdksend"), fieldsOf(1), 0, 0, 100, true);
    dc.postGeneralEvent(QStringLiteral("copilot_sdkreceive"), fieldsOf(2), 3, 4, 1, false);
    dc.postGeneralEvent(QStringLiteral("copilot_sdksend"), fieldsOf(3), 0, 0, 1, true);

    const QList<KDcEvent> all = dc.events();
    QCOMPARE(all.size(), 3);
    QCOMPARE(all.at(1).name, QStringLiteral("copilot_sdkreceive"));
    QCOMPARE(all.at(1).fields, fieldsOf(2));
    QCOMPARE(all.at(1).arg1, 3u);
    QCOMPARE(all.at(1).arg2, 4u);
    QCOMPARE(all.at(1).probability, 1);
    QCOMPARE(all.at(1).flag, false);
    QCOMPARE(all.at(0).probability, 100);
    const QList<KDcEvent> sends = dc.events(QStringLiteral("copilot_sdksend"));
    // The filter keeps the posting order: events 1 and 3 match, so the second hit is t-3.
    QCOMPARE(sends.size(), 2);
    QCOMPARE(sends.at(1).fields.value(QStringLiteral("request_id")), QStringLiteral("t-3"));
    QCOMPARE(posted.size(), 3);
    QCOMPARE(posted.at(2).at(0).toString(), QStringLiteral("copilot_sdksend"));
    dc.clear();
    QVERIFY(dc.events().isEmpty());
}

void KDcInfoCTest::writesJsonLinesToTheNamedFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("events.jsonl"));
    KDcInfoC dc;
    dc.postGeneralEvent(QStringLiteral("before"), fieldsOf(0), 0, 0, 1, true); // not written: no file named yet
    dc.setLogFile(path);
    QCOMPARE(dc.logFile(), path);
    // Taken before the first written post, as a lower bound for its time in milliseconds. JSON
    // numbers are read as doubles, which hold such values exactly.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    dc.postGeneralEvent(QStringLiteral("copilot_sdksend"), fieldsOf(1), 0, 0, 100, true);
    dc.postGeneralEvent(QStringLiteral("copilot_sdkreceive"), fieldsOf(2), 0, 0, 1, true);

    const QList<QJsonObject> lines = readLines(path);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0).value(QStringLiteral("event")).toString(), QStringLiteral("copilot_sdksend"));
    QCOMPARE(lines.at(0).value(QStringLiteral("probability")).toInt(), 100);
    QVERIFY(qint64(lines.at(0).value(QStringLiteral("time")).toDouble()) >= before);
    QCOMPARE(lines.at(1).value(QStringLiteral("event")).toString(), QStringLiteral("copilot_sdkreceive"));
    const QJsonObject fields = lines.at(1).value(QStringLiteral("fields")).toObject();
    QCOMPARE(fields.value(QStringLiteral("request_id")).toString(), QStringLiteral("t-2"));
    // The awkward characters must come back unchanged after writing and parsing.
    QCOMPARE(fields.value(QStringLiteral("text")).toString(), fieldsOf(2).value(QStringLiteral("text")));

    // A second service appends to the same file rather than replacing it.
    KDcInfoC other;
    // The first service still exists and has written to this path, so both use the file side by
    // side.
    other.setLogFile(path);
    other.postGeneralEvent(QStringLiteral("third"), {}, 0, 0, 1, true);
    QCOMPARE(readLines(path).size(), 3);
}

void KDcInfoCTest::logFileFromTheEnvironment()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("env.jsonl"));
    // The variable is read in the constructor: it is unset right after, and the path must still
    // hold. Unsetting it before any comparison keeps a failed check from leaking it into later
    // slots.
    qputenv("KDCINFO_LOG_FILE", path.toLocal8Bit());
    auto dc = std::make_unique<KDcInfoC>();
    qunsetenv("KDCINFO_LOG_FILE");
    QCOMPARE(dc->logFile(), path);
    dc->postGeneralEvent(QStringLiteral("copilot_sdksend"), fieldsOf(5), 0, 0, 1, true);
    QCOMPARE(readLines(path).size(), 1);
    // A service built once the variable is gone has no log file.
    QCOMPARE(KDcInfoC().logFile(), QString());
}

void KDcInfoCTest::unwritableLogFileStillKeepsTheEvent()
{
    QTemporaryDir dir;
    KDcInfoC dc;
    dc.setLogFile(dir.path()); // a folder cannot be opened for appending
    dc.postGeneralEvent(QStringLiteral("copilot_sdksend"), fieldsOf(1), 0, 0, 1, true);
    // The file error must not cost the copy in memory.
    QCOMPARE(dc.events().size(), 1);
}

void KDcInfoCTest::postingFromSeveralThreads()
{
    constexpr int kThreads = 4;
    constexpr int kEvents = 50;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("threads.jsonl"));
    KDcInfoC dc;
    dc.setLogFile(path);
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < kThreads; ++t) {
        // dc is shared by reference, but t is copied because the loop goes on changing it while
        // the threads run.
        threads.emplace_back(QThread::create([&dc, t] {
            // The ids cannot collide, since i stays below 1000: thread 2 posts t-2000 to t-2049.
            for (int i = 0; i < kEvents; ++i)
                dc.postGeneralEvent(QStringLiteral("copilot_sdksend"), fieldsOf(t * 1000 + i), 0, 0, 1, true);
        }));
        threads.back()->start();
    }
    // Every thread must have ended before the totals are read, or events could still be on their
    // way.
    for (auto &thread : threads)
        QVERIFY(thread->wait(10000));
    QCOMPARE(dc.events().size(), kThreads * kEvents);
    const QList<QJsonObject> lines = readLines(path);
    QCOMPARE(lines.size(), kThreads * kEvents);
    QSet<QString> ids;
    for (const QJsonObject &line : lines) {
        // Writes from two threads mixed into one line would not parse and would show up here.
        QVERIFY(!line.contains(QStringLiteral("broken")));
        ids.insert(line.value(QStringLiteral("fields")).toObject().value(QStringLiteral("request_id")).toString());
    }
    // 200 lines with 200 different ids mean that no event was lost or written twice.
    QCOMPARE(ids.size(), kThreads * kEvents);
}

void KDcInfoCTest::keepsOnlyTheMostRecentEvents_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("posted");
    QTest::addColumn<int>("firstKept"); // request id of the oldest event still held

    QTest::addRow("under the limit") << 5 << 3 << 0;
    QTest::addRow("at the limit") << 3 << 3 << 0;
    // Ids 0 to 6 are posted and three are kept, 4, 5 and 6, so the oldest one held is 4.
    QTest::addRow("over the limit drops the oldest") << 3 << 7 << 4;
    // With a limit of 0 there is no oldest event; -1 marks that, and the test then expects an
    // empty list.
    QTest::addRow("keep nothing") << 0 << 4 << -1;
}

// However many events a host posts, memory holds a window of the newest; the log file still
// gets every one of them.
void KDcInfoCTest::keepsOnlyTheMostRecentEvents()
{
    QFETCH(int, limit);
    QFETCH(int, posted);
    QFETCH(int, firstKept);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("window.jsonl"));
    KDcInfoC dc;
    dc.setLogFile(path);
    dc.setRetainedEventLimit(limit);
    QSignalSpy postedSpy(&dc, &KDcInfoC::eventPosted);
    for (int i = 0; i < posted; ++i)
        dc.postGeneralEvent(QStringLiteral("copilot_sdksend"), fieldsOf(i), 0, 0, 1, true);

    const QList<KDcEvent> kept = dc.events();
    // For seven posts with 4 as the oldest kept, this expects 7 - 4 = 3 events.
    QCOMPARE(kept.size(), firstKept < 0 ? 0 : posted - firstKept);
    for (int i = 0; i < kept.size(); ++i)
        QCOMPARE(kept.at(i).fields.value(QStringLiteral("request_id")), QStringLiteral("t-%1").arg(firstKept + i));
    // The count, the signal and the file cover dropped events too, so they follow the number
    // posted and not the limit.
    QCOMPARE(dc.postedCount(), qint64(posted));
    QCOMPARE(postedSpy.size(), posted);
    QCOMPARE(readLines(path).size(), posted);

    // Narrowing the window trims what is held at once, oldest first.
    if (kept.size() > 1) {
        // Rows that hold one event or none have nothing to trim. After seven posts the survivor is
        // t-6, the newest.
        dc.setRetainedEventLimit(1);
        QCOMPARE(dc.events().size(), 1);
        QCOMPARE(dc.events().constFirst().fields.value(QStringLiteral("request_id")), QStringLiteral("t-%1").arg(posted - 1));
    }
    dc.clear();
    // Clearing resets the running count as well as the list.
    QCOMPARE(dc.postedCount(), qint64(0));
}

// A service nobody configured still holds a bounded number of events.
void KDcInfoCTest::holdsABoundedNumberByDefault()
{
    KDcInfoC dc;
    const int limit = dc.retainedEventLimit();
    QVERIFY(limit > 0);
    // The upper bound also keeps the loop below short.
    QVERIFY(limit <= 10000);
    for (int i = 0; i < limit + 10; ++i)
        dc.postGeneralEvent(QStringLiteral("copilot_sdkreceive"), fieldsOf(i), 0, 0, 1, true);
    QCOMPARE(dc.events().size(), limit);
    // Ten posts beyond the limit push out ids 0 to 9, whatever the limit is, so t-10 is the oldest
    // left.
    QCOMPARE(dc.events().constFirst().fields.value(QStringLiteral("request_id")), QStringLiteral("t-10"));
    QCOMPARE(dc.postedCount(), qint64(limit + 10));
}

TOVI_TEST_MAIN(KDcInfoCTest)
#include "kdcinfoctest.moc"
