// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// The IPC transport end to end: requests through the client manager to the reference server
// process and back.

#include "toviclientmgr.h"
#include "toviipcclient.h"
#include "tovireport.h"

#include "logcapture.h"
#include "memorypeak.h"
#include "refserverprocess.h"
#include "resultcollector.h"
#include "tovitestmain.h"

#include <lumolite/kcloudsvrproxy.h>
#include <lumolite/kcoreapplication.h>
#include <lumolite/kdcinfoc.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#ifndef Q_OS_WIN
#include <signal.h>
#endif

namespace {

// Every answer comes from the reference server's own process: on a loaded machine, and under the
// sanitizers, a few pieces of a stream can take several seconds. A passing wait ends at once.
constexpr int kServerWaitMs = 30000;

// Sends one request through the manager and returns the task id it gives, which the tests use to
// match results to calls. The target method and the receiver's slot go by name: results arrive at
// "onResult" of the receiver, so a ResultCollector passed here must outlive the call unless the
// test is about losing it.
QString call(QObject *receiver, const QVariantMap &args, const QString &action = QStringLiteral("ref.action"))
{
    tovi::ToviIpcArg arg;
    arg.action = action;
    arg.argMap = args;
    return ToviClientMgr::instance()->asyncCall(QStringLiteral("copilotIpcCall"), Q_ARG(tovi::ToviIpcArg, arg), receiver,
                                                QStringLiteral("onResult"), QString());
}

// The "data" entry of a result is JSON kept as text, so it is parsed here. Text that is missing or
// is no JSON object gives an empty object, whose "index" then reads as 0: an index check proves
// something about a piece only from position 1 on.
QJsonObject dataOf(const ResultCollector::Entry &e)
{
    return QJsonDocument::fromJson(e.result.resultMap.value(QStringLiteral("data")).toString().toUtf8()).object();
}

// A result without "msg_finished" counts as not final. The value may be a bool or text, since
// QVariant turns "true" into true, which is what the hand-made result in
// resultReadWhileTheCallIsMadeReachesItsReceiver relies on.
bool isFinal(const ResultCollector::Entry &e)
{
    return e.result.resultMap.value(QStringLiteral("msg_finished")).toBool();
}

} // namespace

// Each test sends calls through the one ToviClientMgr instance to the one server process and reads
// what a ResultCollector gathered. Because both are shared, a test may leave the connection
// dropped or the server dead, and init() puts that right before the next test or data row. Qt Test
// finds the slots by name: one ending in _data supplies the rows for the slot of the same name
// without that ending.
class ToviIpcEndToEndTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void callAndResult();
    void streamInOrderWithOneFinal();
    void interleavedStreams();
    void plainStreamedAnswerReads();
    void serverErrors_data();
    void serverErrors();
    void exceptionReplyEndsTheCall();
    void undecodableReplyEndsItsCallAlone_data();
    void undecodableReplyEndsItsCallAlone();
    void everythingWrittenBeforeACloseArrives_data();
    void everythingWrittenBeforeACloseArrives();
    void serverThatNeverReadsHoldsLittleMemory();
    void pushWithoutTaskId();
    void undeclaredMethodAnswered();
    void requestAsSent_data();
    void requestAsSent();
    void sendReport();
    void receiverDestroyedInFlight();
    void resultReadWhileTheCallIsMadeReachesItsReceiver();
    void protocolFaultDropsConnection_data();
    void protocolFaultDropsConnection();
    void serverKilledMidStream();

private:
    /// Connected again after a drop (the client reconnects on its own).
    bool waitConnected();

    // The one server process for the whole run: started in initTestCase, stopped in
    // cleanupTestCase, and brought back by init() if a test left it dead. Its pid is also used to
    // suspend and resume it.
    RefServerProcess m_server;
};

void ToviIpcEndToEndTest::initTestCase()
{
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    // Must come before the first connection attempt, which init() makes through waitConnected().
    m_server.exportEndpoint();
    // Never start a detached server of our own: the test owns the one server.
    KCoreApplication::instance()->cloudSvrProxy()->setServerProgram(QStringLiteral("/nonexistent/tovi-server"));
}

// Runs before each test and again before each data row, so no row inherits a dropped connection
// from the one before. restart() is reached only when the server is not running.
void ToviIpcEndToEndTest::init()
{
    QVERIFY(m_server.isRunning() || m_server.restart());
    QVERIFY(waitConnected());
}

void ToviIpcEndToEndTest::cleanupTestCase()
{
    m_server.stop();
}

// Tries to connect at once and, if that does not work, waits for the client's own reconnection.
// qWaitFor keeps the event loop turning, without which the reconnection could not progress.
// Returns false when there is still no connection after kServerWaitMs.
bool ToviIpcEndToEndTest::waitConnected()
{
    ToviClientMgr *mgr = ToviClientMgr::instance();
    if (mgr->isConnected() || mgr->ensureConnected())
        return true;
    return QTest::qWaitFor([mgr]() { return mgr->isConnected(); }, kServerWaitMs);
}

void ToviIpcEndToEndTest::callAndResult()
{
    ResultCollector c;
    const QString id = call(&c, {{QStringLiteral("question"), QStringLiteral("hello")}}, QStringLiteral("ref.chat"));
    QVERIFY(!id.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(c.count(), 1, kServerWaitMs);
    const ResultCollector::Entry &e = c.last();
    QCOMPARE(e.taskId, id);
    QCOMPARE(e.result.state, 0);
    QVERIFY(isFinal(e));
    QCOMPARE(e.result.resultMap.value(QStringLiteral("error_code")).toString(), QString());
    // Only the presence of the duration is checked, because its value differs from run to run.
    QVERIFY(e.result.resultMap.contains(QStringLiteral("duration")));
    const QJsonObject data = dataOf(e);
    QCOMPARE(data.value(QStringLiteral("action")).toString(), QStringLiteral("ref.chat"));
    QVERIFY2(data.value(QStringLiteral("text")).toString().startsWith(QStringLiteral("Hello!")),
             qPrintable(data.value(QStringLiteral("text")).toString()));
    // The final result must also make the manager forget the task; otherwise each finished call
    // would leave an entry behind.
    QVERIFY(!ToviClientMgr::instance()->hasTask(id));
}

void ToviIpcEndToEndTest::streamInOrderWithOneFinal()
{
    ResultCollector c;
    const QString id = call(&c, {{QStringLiteral("ref_scenario"), QStringLiteral("stream")}, {QStringLiteral("ref_count"), 200}});
    // Waiting for the final result, not for a count of 200, lets the next line catch both a lost
    // piece and a surplus one.
    QTRY_COMPARE_WITH_TIMEOUT(c.finalCountFor(id), 1, kServerWaitMs);
    QCOMPARE(c.countFor(id), 200);
    // Positions in c.entries can be used directly because this collector serves a single call.
    // With 200 pieces the indexes run from 0 to 199, and only the one at 199 may be marked final.
    for (int i = 0; i < 200; ++i) {
        QCOMPARE(dataOf(c.entries.at(i)).value(QStringLiteral("index")).toInt(), i);
        QCOMPARE(isFinal(c.entries.at(i)), i == 199);
    }
    // The server answers one connection in order: once a later call is answered, nothing more
    // of the first one can be on its way.
    ResultCollector later;
    // This call is a fence: its answer shows that the server is done with the first stream, so the
    // count checked after it cannot still grow.
    call(&later, {});
    QTRY_COMPARE_WITH_TIMEOUT(later.count(), 1, kServerWaitMs);
    QCOMPARE(c.countFor(id), 200);
}

void ToviIpcEndToEndTest::interleavedStreams()
{
    ResultCollector c;
    const QVariantMap args{{QStringLiteral("ref_scenario"), QStringLiteral("stream")},
                           {QStringLiteral("ref_count"), 20},
                           {QStringLiteral("ref_interval_ms"), 3}};
    // Both calls share one collector, so c.entries keeps the order in which the pieces of the two
    // streams arrived. The 3 ms between pieces gives the second stream time to start before the
    // first ends.
    const QString a = call(&c, args);
    const QString b = call(&c, args);
    QTRY_COMPARE_WITH_TIMEOUT(c.finalCountFor(a) + c.finalCountFor(b), 2, kServerWaitMs);
    // Order is promised within a task, not between tasks, so each stream is filtered out by its id
    // and checked for indexes 0 to 19.
    for (const QString &id : {a, b}) {
        const QList<ResultCollector::Entry> entries = c.entriesFor(id);
        QCOMPARE(entries.size(), 20);
        for (int i = 0; i < entries.size(); ++i)
            QCOMPARE(dataOf(entries.at(i)).value(QStringLiteral("index")).toInt(), i);
    }
    // Both streams were under way at the same time.
    int switches = 0;
    // Counts how often neighbouring results belong to different tasks. Two streams run one after
    // the other, a a b b, give 1 switch, while a b a b gives 3, so more than 1 means they
    // overlapped.
    for (int i = 1; i < c.count(); ++i)
        switches += c.entries.at(i).taskId != c.entries.at(i - 1).taskId;
    QVERIFY2(switches > 1, qPrintable(QString::number(switches)));
}

void ToviIpcEndToEndTest::plainStreamedAnswerReads()
{
    ResultCollector c;
    // No ref_count is given here, so the test does not fix the number of pieces; it only asks for
    // more than 5 and judges the joined text.
    const QString id =
        call(&c, {{QStringLiteral("ref_scenario"), QStringLiteral("stream")}, {QStringLiteral("question"), QStringLiteral("hello")}});
    QTRY_COMPARE_WITH_TIMEOUT(c.finalCountFor(id), 1, kServerWaitMs);
    QVERIFY(c.countFor(id) > 5);
    QString text;
    for (const ResultCollector::Entry &e : c.entriesFor(id))
        text += dataOf(e).value(QStringLiteral("text")).toString();
    QVERIFY2(text.startsWith(QStringLiteral("Hello! I am the reference assistant")), qPrintable(text));
    QVERIFY2(text.endsWith(QLatin1Char('.')), qPrintable(text));
    // Two blanks in a row would mean that pieces overlap at their joins, as when one ends with a
    // blank and the next starts with one.
    QVERIFY(!text.contains(QStringLiteral("  ")));
}

// The state and the error code are separate columns because they vary separately: an error the
// service reports in its answer leaves the state at 0 and shows only in the code, as with 0 and
// "50016", while a non-zero state of 3 comes with "400" and a message of its own. The last row is
// a plain success, where both texts are empty.
void ToviIpcEndToEndTest::serverErrors_data()
{
    QTest::addColumn<QVariantMap>("args");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("errorCode");
    QTest::addColumn<QString>("errorMessage");

    QTest::addRow("service envelope with a code") << QVariantMap{{QStringLiteral("ref_scenario"), QStringLiteral("service_code")},
                                                                 {QStringLiteral("ref_code"), 50016},
                                                                 {QStringLiteral("ref_message"), QStringLiteral("too long")}}
                                                  << 0 << QStringLiteral("50016") << QStringLiteral("too long");
    QTest::addRow("msg_failed") << QVariantMap{{QStringLiteral("ref_scenario"), QStringLiteral("msg_failed")},
                                               {QStringLiteral("ref_message"), QStringLiteral("busy")}}
                                << 0 << QStringLiteral("500") << QStringLiteral("busy");
    QTest::addRow("non-zero state") << QVariantMap{{QStringLiteral("ref_scenario"), QStringLiteral("state")},
                                                   {QStringLiteral("ref_state"), 3}}
                                    << 3 << QStringLiteral("400") << QStringLiteral("FailedOnInvalidParameters");
    QTest::addRow("delayed plain result") << QVariantMap{{QStringLiteral("ref_delay_ms"), 150}} << 0 << QString() << QString();
}

void ToviIpcEndToEndTest::serverErrors()
{
    QFETCH(QVariantMap, args);
    QFETCH(int, state);
    QFETCH(QString, errorCode);
    QFETCH(QString, errorMessage);
    ResultCollector c;
    const QString id = call(&c, args);
    QTRY_COMPARE_WITH_TIMEOUT(c.count(), 1, kServerWaitMs);
    QCOMPARE(c.last().taskId, id);
    QCOMPARE(c.last().result.state, state);
    // A missing "error_code" reads as an empty string, so the success row passes whether the key
    // is absent or empty.
    QCOMPARE(c.last().result.resultMap.value(QStringLiteral("error_code")).toString(), errorCode);
    QCOMPARE(c.last().result.resultMap.value(QStringLiteral("error_message")).toString(), errorMessage);
    QVERIFY(isFinal(c.last()));
    QVERIFY(!ToviClientMgr::instance()->hasTask(id));
}

void ToviIpcEndToEndTest::exceptionReplyEndsTheCall()
{
    ResultCollector c;
    const QString failed = call(
        &c, {{QStringLiteral("ref_scenario"), QStringLiteral("exception")}, {QStringLiteral("ref_message"), QStringLiteral("it broke")}});
    // The second call is made without waiting for the first, so both are outstanding when the
    // exception arrives. It shows that an exception ends its own call and leaves the connection
    // and the next reply alone.
    const QString fine = call(&c, {});
    QTRY_COMPARE_WITH_TIMEOUT(c.countFor(fine), 1, kServerWaitMs);
    // The exception reply came first (replies keep their order) and ended its call, once.
    QCOMPARE(c.countFor(failed), 1);
    // Copied, so that the entry does not depend on the list returned by entriesFor, which may be
    // gone after this statement.
    const ResultCollector::Entry e = c.entriesFor(failed).first();
    QVERIFY(e.result.state != 0);
    QVERIFY(isFinal(e));
    QCOMPARE(e.result.resultMap.value(QStringLiteral("error_code")).toString(), QStringLiteral("400"));
    QVERIFY(!e.result.resultMap.value(QStringLiteral("error_message")).toString().isEmpty());
    // The server's own words are expected under "error_detail"; "error_message" only has to be
    // non-empty.
    QCOMPARE(e.result.resultMap.value(QStringLiteral("error_detail")).toString(), QStringLiteral("it broke"));
    QVERIFY(!ToviClientMgr::instance()->hasTask(failed));
    // The answer of the next call is its own.
    QCOMPARE(c.entriesFor(fine).first().result.state, 0);
    QVERIFY(ToviClientMgr::instance()->isConnected());
}

void ToviIpcEndToEndTest::undecodableReplyEndsItsCallAlone_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addRow("result lacking a required field") << QStringLiteral("missing_field");
    QTest::addRow("reply cut short inside its frame") << QStringLiteral("undecodable");
}

// A reply that cannot be decoded is still its call's answer: that call ends, once, with an error
// of the server's side and why; the calls before and after it get their own answers on the same
// connection.
void ToviIpcEndToEndTest::undecodableReplyEndsItsCallAlone()
{
    QFETCH(QString, scenario);
    // Has to exist before the calls are made, so that the log lines about the late pieces are
    // captured.
    LogCapture log;
    ResultCollector c;
    const QString before = call(&c, {{QStringLiteral("ref_scenario"), QStringLiteral("stream")}, {QStringLiteral("ref_count"), 3}});
    const QString broken = call(&c, {{QStringLiteral("ref_scenario"), scenario}, {QStringLiteral("ref_count"), 3}});
    const QString after = call(&c, {});
    // Both waits are needed: the reply to the last call may arrive while pieces of the first
    // stream are still being pushed.
    QTRY_COMPARE_WITH_TIMEOUT(c.finalCountFor(after), 1, kServerWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(c.finalCountFor(before), 1, kServerWaitMs);
    QCOMPARE(c.countFor(before), 3);
    QCOMPARE(c.entriesFor(after).first().result.state, 0);
    QVERIFY(c.entriesFor(after).first().result.resultMap.value(QStringLiteral("error_code")).toString().isEmpty());

    QCOMPARE(c.finalCountFor(broken), 1);
    const ResultCollector::Entry e = c.entriesFor(broken).first();
    // The same state, code and message are expected for both rows, whether the reply lacks a field
    // or is cut short.
    QCOMPARE(e.result.state, 5);
    QCOMPARE(e.result.resultMap.value(QStringLiteral("error_code")).toString(), QStringLiteral("400"));
    QCOMPARE(e.result.resultMap.value(QStringLiteral("error_message")).toString(), QStringLiteral("FailedOnJsonException"));
    QVERIFY(e.result.resultMap.value(QStringLiteral("error_detail")).toString().startsWith(QLatin1String("the reply could not be read")));
    QVERIFY(!ToviClientMgr::instance()->hasTask(broken));
    QVERIFY(ToviClientMgr::instance()->isConnected());
    // The broken call asked for 3 pieces, and each one that arrives after its end is logged as
    // belonging to no known task, hence the count of 3. Waiting for those lines also makes the
    // last check meaningful, as the pieces have been handled by then.
    if (scenario == QLatin1String("missing_field")) {
        // The pieces pushed after the broken reply find the call ended: nothing more reaches it.
        QTRY_COMPARE_WITH_TIMEOUT(log.count(QStringLiteral("find error, taskId: %1").arg(broken)), 3, kServerWaitMs);
    }
    QCOMPARE(c.countFor(broken), 1);
}

// "pushes" leaves out the reply that comes first, and "serverFinal" says whether the last push is
// itself marked final or the client has to end the call when the connection closes.
void ToviIpcEndToEndTest::everythingWrittenBeforeACloseArrives_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<int>("pushes");
    QTest::addColumn<bool>("serverFinal");
    QTest::addRow("reply, 1001 pushes, the last final, then a close") << QStringLiteral("write_close") << 1001 << true;
    QTest::addRow("reply and 200 pushes, then a close") << QStringLiteral("drop") << 200 << false;
}

// The server writes an answer and closes at once. Every piece it wrote reaches the caller, in
// order; the connection's end gives the call its final result only when the server had not.
void ToviIpcEndToEndTest::everythingWrittenBeforeACloseArrives()
{
    QFETCH(QString, scenario);
    QFETCH(int, pushes);
    QFETCH(bool, serverFinal);
    ResultCollector c;
    const QString id = call(&c, {{QStringLiteral("ref_scenario"), scenario}, {QStringLiteral("ref_count"), pushes}});
    QTRY_COMPARE_WITH_TIMEOUT(c.finalCountFor(id), 1, kServerWaitMs);
    const QList<ResultCollector::Entry> entries = c.entriesFor(id);
    // The reply adds one result to the pushes, and the client's own ending adds another when the
    // server sent no final. For 1001 pushes with a final that is 1002 results; for 200 without one
    // it is 202.
    QCOMPARE(entries.size(), pushes + (serverFinal ? 1 : 2));
    // Runs up to and including "pushes", since the reply is piece 0. In the row with 200 pushes it
    // covers entries 0 to 200 and leaves entry 201, the client's ending with state 2, to the
    // checks below.
    for (int i = 0; i <= pushes; ++i) {
        if (dataOf(entries.at(i)).value(QStringLiteral("index")).toInt() != i || entries.at(i).result.state != 0)
            QFAIL(qPrintable(QStringLiteral("result %1 is not piece %1").arg(i)));
    }
    const ResultCollector::Entry &last = entries.last();
    QCOMPARE(last.result.state, serverFinal ? 0 : 2);
    QVERIFY(isFinal(last));
}

// 600 calls of 1 MB to a server that reads nothing: at most 16 MiB wait for it, the calls that
// would make more end at once (state 1, why under "error_detail"), the memory of the host rises
// by no more than 64 MB, and once the server reads again every call has ended exactly once.
void ToviIpcEndToEndTest::serverThatNeverReadsHoldsLittleMemory()
{
#ifdef Q_OS_WIN
    QSKIP("POSIX only: the server is stopped by SIGSTOP");
#else
    constexpr int kCalls = 600;
    // Keeping all 600 payloads would take some 600 MB, so this limit of 67,108,864 bytes tells a
    // bounded queue from one that grows with the calls.
    constexpr qint64 kMostRise = 64 * 1024 * 1024;
    ResultCollector c;
    // One complete call first, so that what the first use of the connection allocates is not
    // counted in the rise. It also adds 1 to every count of c below.
    const QString warm = call(&c, {});
    QTRY_COMPARE_WITH_TIMEOUT(c.finalCountFor(warm), 1, kServerWaitMs);
    // Built before the measuring starts and shared by all the calls through QString's implicit
    // sharing, so the text itself is not part of the rise.
    const QString payload(1000 * 1000, QLatin1Char('p'));

    QCOMPARE(::kill(pid_t(m_server.pid()), SIGSTOP), 0);
    MemoryPeak memory;
    memory.start();
    QStringList ids;
    for (int i = 0; i < kCalls; ++i) {
        ids.append(call(&c, {{QStringLiteral("payload"), payload}}));
        // Lets queued sends run between the calls; without it they would all pile up until the
        // loop is over.
        QCoreApplication::processEvents();
        memory.sample();
    }
    // Every call has left or ended once the queued sends have run.
    QTRY_VERIFY_WITH_TIMEOUT((memory.sample(), c.count() > 1 + kCalls - 40), kServerWaitMs);
    // At least 562 results are in by now: the warm-up call and 561 of the 600, which leaves at
    // most 39 waiting. The peak was sampled at each poll of that wait too. The rise is read and
    // the server resumed before the limit is checked, because a failing QVERIFY2 returns at once
    // and would leave the server suspended.
    const qint64 rise = memory.rise();
    QCOMPARE(::kill(pid_t(m_server.pid()), SIGCONT), 0);
    QVERIFY2(rise <= kMostRise, qPrintable(QStringLiteral("%1 rose by %2 bytes").arg(QLatin1String(MemoryPeak::measure())).arg(rise)));

    QTRY_COMPARE_WITH_TIMEOUT(c.count(), 1 + kCalls, kServerWaitMs);
    // Every call must end in one of two ways: answered, or refused with state 1. The 16 MiB budget
    // is 16,777,216 bytes and so has room for about 16 payloads of 1,000,000 bytes, which lies
    // inside the 10 to 20 answers accepted below.
    int answered = 0, notSent = 0;
    for (const QString &id : qAsConst(ids)) {
        QCOMPARE(c.countFor(id), 1);
        const ResultCollector::Entry e = c.entriesFor(id).first();
        QVERIFY(isFinal(e));
        if (e.result.state == 0) {
            ++answered;
        } else {
            ++notSent;
            QCOMPARE(e.result.state, 1);
            QVERIFY(!e.result.resultMap.value(QStringLiteral("error_detail")).toString().isEmpty());
        }
    }
    // What waited within the budget was answered once the server read again.
    QVERIFY2(answered >= 10 && answered <= 20, qPrintable(QString::number(answered)));
    QCOMPARE(answered + notSent, kCalls);
#endif
}

void ToviIpcEndToEndTest::pushWithoutTaskId()
{
    LogCapture log;
    ResultCollector c;
    const QString id = call(&c, {{QStringLiteral("ref_scenario"), QStringLiteral("push_without_task")}});
    QTRY_COMPARE_WITH_TIMEOUT(c.finalCountFor(id), 1, kServerWaitMs);
    // The two counts belong together: both results carry this call's id, and the collector
    // received nothing else, so the message without a task was delivered to nobody.
    QCOMPARE(c.countFor(id), 2);
    QCOMPARE(c.count(), 2);
    // The message without a task reached the manager, which knew no task for it.
    QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("find error, taskId: ")), kServerWaitMs);
    // The expected line stops right after "taskId: " because the message carried no id to print.
    QVERIFY(log.texts(QStringLiteral("tovisdk"))
                .contains(QStringLiteral("func: ToviClientMgr::onCopilotResponse, info: find error, taskId: ")));
}

void ToviIpcEndToEndTest::undeclaredMethodAnswered()
{
    ResultCollector c;
    // The answer to this call reports, in probe_type and probe_message, what came back for a
    // message naming ref_method. An exception that names the method is expected, and the call
    // itself still ends normally.
    const QString id = call(&c,
                            {{QStringLiteral("ref_scenario"), QStringLiteral("undeclared_method")},
                             {QStringLiteral("ref_method"), QStringLiteral("noSuchThing")}});
    QTRY_COMPARE_WITH_TIMEOUT(c.count(), 1, kServerWaitMs);
    const QJsonObject data = dataOf(c.last());
    QCOMPARE(data.value(QStringLiteral("probe_type")).toString(), QStringLiteral("exception"));
    QCOMPARE(data.value(QStringLiteral("probe_message")).toString(), QStringLiteral("Invalid method name: 'noSuchThing'"));
    QCOMPARE(c.last().taskId, id);
}

void ToviIpcEndToEndTest::requestAsSent_data()
{
    QTest::addColumn<QVariantMap>("ext");
    QTest::addColumn<QString>("component");
    QTest::addColumn<bool>("useHttp");
    QTest::addColumn<QString>("apiPath");

    // With no ext the component falls back to the application's name; the second row shows a
    // component inside ext taking its place.
    QTest::addRow("no ext: the application's name") << QVariantMap() << QCoreApplication::applicationName() << false << QString();
    QTest::addRow("ext with a component") << QVariantMap{{QStringLiteral("use_http"), true},
                                                         {QStringLiteral("api_path"), QStringLiteral("/v5/x")},
                                                         {QStringLiteral("api_method"), QStringLiteral("POST")},
                                                         {QStringLiteral("component"), QStringLiteral("writer")}}
                                          << QStringLiteral("writer") << true << QStringLiteral("/v5/x");
}

void ToviIpcEndToEndTest::requestAsSent()
{
    QFETCH(QVariantMap, ext);
    QFETCH(QString, component);
    QFETCH(bool, useHttp);
    QFETCH(QString, apiPath);
    // "taskId" and "component" are given values here on purpose: the request that reaches the
    // server must carry the real task id and the expected component instead of "x" and "y".
    QVariantMap args{{QStringLiteral("ref_scenario"), QStringLiteral("echo")},
                     {QStringLiteral("ref_delay_ms"), 100},
                     {QStringLiteral("taskId"), QStringLiteral("x")},
                     {QStringLiteral("component"), QStringLiteral("y")},
                     {QStringLiteral("n"), 5}};
    // Without an ext the key is left out altogether, so the first row tests its absence and not an
    // empty object.
    if (!ext.isEmpty())
        args.insert(QStringLiteral("ext"), QJsonObject::fromVariantMap(ext));
    ResultCollector c;
    const QString id = call(&c, args, QStringLiteral("ref.echo"));
    // Statistics are kept while the task is open.
    QTRY_COMPARE_WITH_TIMEOUT(ToviClientMgr::instance()->requestStatistics(id).action, QStringLiteral("ref.echo"), kServerWaitMs);
    // Copied while the answer is still held back by the 100 ms delay, so the comparisons below do
    // not depend on the task staying open.
    const RequestStatistics stats = ToviClientMgr::instance()->requestStatistics(id);
    QCOMPARE(stats.useHttp, useHttp);
    QCOMPARE(stats.apiPath, apiPath);
    QTRY_COMPARE_WITH_TIMEOUT(c.count(), 1, kServerWaitMs);
    const QJsonObject sent = dataOf(c.last()).value(QStringLiteral("args")).toObject();
    QCOMPARE(dataOf(c.last()).value(QStringLiteral("action")).toString(), QStringLiteral("ref.echo"));
    QCOMPARE(sent.value(QStringLiteral("taskId")).toString(), id);
    QCOMPARE(sent.value(QStringLiteral("component")).toString(), component);
    // The number 5 must arrive as the text "5". QJsonValue::toString() gives an empty string for a
    // JSON number, so this fails if the value was sent as a number.
    QCOMPARE(sent.value(QStringLiteral("n")).toString(), QStringLiteral("5"));
    if (!ext.isEmpty())
        QCOMPARE(QJsonDocument::fromJson(sent.value(QStringLiteral("ext")).toString().toUtf8()).object(), QJsonObject::fromVariantMap(ext));
}

void ToviIpcEndToEndTest::sendReport()
{
    KDcInfoC *dc = KCoreApplication::instance()->getDcInfo();
    QVERIFY(dc);
    dc->clear();
    // A report sent by hand shows whether reports are recorded at all; if none appears the test is
    // skipped instead of failing.
    ToviReport::reportSend(QStringLiteral("probe"), tovi::ToviIpcArg(), QStringLiteral("true"), QStringLiteral("ipc"));
    if (dc->events(QStringLiteral("copilot_sdksend")).isEmpty())
        QSKIP("this build posts no send reports yet");
    // Removes the probe's event, so that exactly one event, that of the real call, can be
    // expected.
    dc->clear();
    ResultCollector c;
    const QString id = call(&c, {});
    QTRY_COMPARE_WITH_TIMEOUT(c.count(), 1, kServerWaitMs);
    const QList<KDcEvent> sent = dc->events(QStringLiteral("copilot_sdksend"));
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().fields.value(QStringLiteral("invoke_type")), QStringLiteral("ipc"));
    QCOMPARE(sent.first().fields.value(QStringLiteral("connection_state")), QStringLiteral("true"));
    QCOMPARE(sent.first().fields.value(QStringLiteral("request_id")), id);
}

void ToviIpcEndToEndTest::receiverDestroyedInFlight()
{
    LogCapture log;
    auto *gone = new ResultCollector;
    QPointer<ResultCollector> watch(gone);
    const QString id = call(gone, {{QStringLiteral("ref_delay_ms"), 100}});
    // Deleted before control returns to the event loop, while the server still holds the answer
    // back for 100 ms, so the result finds its receiver gone.
    delete gone;
    ResultCollector c;
    // Answers on one connection keep their order, so once this call is answered the delayed one
    // has been handled, and its log line and the removal of its task can be checked without
    // another wait.
    call(&c, {});
    QTRY_COMPARE_WITH_TIMEOUT(c.count(), 1, kServerWaitMs);
    QVERIFY(!watch);
    QVERIFY(log.contains(QStringLiteral("cob.hostObj is nullptr, taskId: %1").arg(id)));
    QVERIFY(!ToviClientMgr::instance()->hasTask(id));
}

void ToviIpcEndToEndTest::resultReadWhileTheCallIsMadeReachesItsReceiver()
{
    ToviIpcClient *client = ToviClientMgr::instance()->ipcClient();
    QVERIFY(client);
    // A result of the call read before asyncCall has returned (the channel calling back inside
    // the request's write): the manager has not stored the call's receiver yet.
    tovi::ToviIpcResult early;
    early.state = 0;
    early.resultMap = {{QStringLiteral("data"), QStringLiteral("early")}, {QStringLiteral("msg_finished"), QStringLiteral("true")}};
    // The direct connection runs the lambda inside the emission of requestSent, so the made-up
    // result is raised before the client goes on with the request. A queued one would deliver it
    // only later, from the event loop, and miss the case under test.
    const QMetaObject::Connection inside = QObject::connect(
        client, &ToviIpcClient::requestSent, client,
        [client, early](const QString &taskId) { Q_EMIT client->resultReceived(taskId, early); }, Qt::DirectConnection);
    ResultCollector c;
    const QString id = call(&c, {});
    // Has to be undone before the next call, or that one would get the made-up result as well.
    QObject::disconnect(inside);
    QTRY_COMPARE_WITH_TIMEOUT(c.count(), 1, kServerWaitMs);
    QCOMPARE(c.last().taskId, id);
    QCOMPARE(c.last().result.resultMap.value(QStringLiteral("data")).toString(), QStringLiteral("early"));
    QVERIFY(!ToviClientMgr::instance()->hasTask(id));
    // The server's own answer comes after the final one and goes nowhere.
    ResultCollector later;
    // Another fence: its answer comes after the server's real answer to the first call, so a count
    // still at 1 shows that the late answer was dropped.
    call(&later, {});
    QTRY_COMPARE_WITH_TIMEOUT(later.count(), 1, kServerWaitMs);
    QCOMPARE(c.count(), 1);
}

void ToviIpcEndToEndTest::protocolFaultDropsConnection_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addRow("garbage frame") << QStringLiteral("garbage");
    QTest::addRow("oversized length") << QStringLiteral("oversized");
    QTest::addRow("connection dropped mid-stream") << QStringLiteral("drop");
}

void ToviIpcEndToEndTest::protocolFaultDropsConnection()
{
    QFETCH(QString, scenario);
    ToviIpcClient *client = ToviClientMgr::instance()->ipcClient();
    QVERIFY(client);
    // Created before the fault is provoked, so that the drop cannot be missed.
    QSignalSpy drops(client, &ToviIpcClient::disConnected);
    ResultCollector c;
    // A long stream under way (its reply went out, pushes follow slowly), then the fault.
    const QString waiting = call(&c,
                                 {{QStringLiteral("ref_scenario"), QStringLiteral("stream")},
                                  {QStringLiteral("ref_count"), 5000},
                                  {QStringLiteral("ref_interval_ms"), 50}});
    // The first stream would need about 5000 times 50 ms, or 250 s, far beyond the 30 s wait, so
    // its final result can only come from the lost connection.
    const QString faulty = call(&c, {{QStringLiteral("ref_scenario"), scenario}});
    // Everything outstanding ends exactly once, with the client's own error.
    QTRY_COMPARE_WITH_TIMEOUT(c.finalCountFor(waiting) + c.finalCountFor(faulty), 2, kServerWaitMs);
    for (const QString &id : {waiting, faulty}) {
        // The wait above looks at the sum, which 2 and 0 would satisfy too; this makes sure that
        // each call ended once.
        QCOMPARE(c.finalCountFor(id), 1);
        const ResultCollector::Entry last = c.entriesFor(id).last();
        QCOMPARE(last.result.state, int(tovi::StateIpcDisconnected));
        QCOMPARE(last.result.resultMap.value(QStringLiteral("error_message")).toString(), QStringLiteral("FailedOnIpcDisconnected"));
    }
    // What came before the fault was delivered.
    QVERIFY(c.countFor(faulty) >= 2);
    // Two calls were outstanding, but there was one connection to lose, so one signal is expected.
    QCOMPARE(drops.count(), 1);
    // The client reconnects on its own and later calls succeed.
    QVERIFY(waitConnected());
    ResultCollector after;
    call(&after, {});
    QTRY_COMPARE_WITH_TIMEOUT(after.count(), 1, kServerWaitMs);
    QCOMPARE(after.last().result.state, 0);
}

void ToviIpcEndToEndTest::serverKilledMidStream()
{
    // Long enough to be under way when the server dies; the server lines up every piece at
    // once, so no longer than that (a sanitizer's build takes seconds for 100 000).
    ResultCollector c;
    const QVariantMap args{{QStringLiteral("ref_scenario"), QStringLiteral("stream")},
                           {QStringLiteral("ref_count"), 5000},
                           {QStringLiteral("ref_interval_ms"), 2}};
    const QString a = call(&c, args);
    const QString b = call(&c, args);
    // More than 3 results for each call shows that both streams are past their start, so the kill
    // hits them midway; at 2 ms a piece, 5000 pieces last about 10 s.
    QTRY_VERIFY_WITH_TIMEOUT(c.countFor(a) > 3 && c.countFor(b) > 3, kServerWaitMs);
    m_server.kill();
    QTRY_COMPARE_WITH_TIMEOUT(c.finalCountFor(a) + c.finalCountFor(b), 2, kServerWaitMs);
    for (const QString &id : {a, b}) {
        QCOMPARE(c.finalCountFor(id), 1);
        const ResultCollector::Entry last = c.entriesFor(id).last();
        QCOMPARE(last.result.state, int(tovi::StateIpcDisconnected));
        QCOMPARE(last.result.resultMap.value(QStringLiteral("error_code")).toString(), QStringLiteral("400"));
    }
    // Waited for, not just checked, so the test does not depend on the calls ending before or
    // after the client reports itself disconnected.
    QTRY_VERIFY_WITH_TIMEOUT(!ToviClientMgr::instance()->isConnected(), kServerWaitMs);

    // Restarted: the client reconnects and a later call succeeds.
    QVERIFY2(m_server.restart(), qPrintable(m_server.errorString()));
    ResultCollector after;
    // waitConnected() is not used here, so the call is made right after the restart, whatever
    // stage the reconnection has reached, and must still get an id and a good answer.
    const QString id = call(&after, {});
    QVERIFY(!id.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(after.count(), 1, kServerWaitMs);
    QCOMPARE(after.last().result.state, 0);
    QVERIFY(isFinal(after.last()));
}

// The moc file is included below because the Q_OBJECT class is defined in this source file and not
// in a header; without it the class's meta-object code would be missing when linking.
TOVI_TEST_MAIN(ToviIpcEndToEndTest)
#include "toviipce2etest.moc"
