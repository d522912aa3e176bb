// The IPC client: its reconnect timer, its reaction to the channel's notifications, the call
// handler's not-connected path and the calls the server process makes on the library.

#include "toviclientmgr.h"
#include "toviipcclient.h"
#include "toviipcclient_p.h"
#include "toviipchandler.h"

#include "logcapture.h"
#include "refserverprocess.h"
#include "resultcollector.h"
#include "tovitestmain.h"

#include <lumolite/kipcclientchannel.h>
#include <lumolite/kipcclientchannel_p.h>

#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

/// Results reach the collector queued, as they reach the client manager.
void collectResults(ToviIpcClient &client, ResultCollector *collector)
{
    QObject::connect(&client, &ToviIpcClient::resultReceived, collector, &ResultCollector::onResult,
                     Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
}

QString send(ToviIpcClient &client, ResultCollector *receiver, const QVariantMap &args = QVariantMap(), const QString &taskId = QString())
{
    collectResults(client, receiver);
    tovi::ToviIpcArg arg;
    arg.action = QStringLiteral("ref.action");
    arg.argMap = args;
    return client.asynCall(QStringLiteral("copilotIpcCall"), Q_ARG(tovi::ToviIpcArg, arg), taskId);
}

ToviIpcClientPrivate *privateOf(ToviIpcClient &client)
{
    return ToviIpcClientPrivate::get(&client);
}

QTimer *timerOf(ToviIpcClient &client)
{
    return client.findChild<QTimer *>(QStringLiteral("toviIpcStatusTimer"));
}

} // namespace

class ToviIpcClientTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();

    void reconnectIntervalsWithTheServerAbsent();
    void connectionNotifications();
    void disconnectionRestartsTheIntervals();
    void errorChangesNothing();
    void tickFindingAGoodChannelOnlyStopsTheTimer();
    void callWhileUnconnectedEndsOnce();
    void pushedMessageReachesTheManager();
    void incomingCopilotIpcCallIsNotAnswered();
    void noCompletionAfterTheHandlerIsGone();
    void lateNotificationsAreHarmless();

private:
    QTemporaryDir m_emptyRuntime;
};

void ToviIpcClientTest::init()
{
    // No server: a runtime directory of our own with nothing in it.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_emptyRuntime.path()));
}

void ToviIpcClientTest::reconnectIntervalsWithTheServerAbsent()
{
    ToviIpcClient client;
    QTimer *timer = timerOf(client);
    QVERIFY(timer);
    QVERIFY(timer->isActive());
    QVERIFY(!timer->isSingleShot());
    // Attempts at 0, 1, 2, 4, 7, 12, 20, 33, 54, 88, 143 s, then every 55 s.
    QList<int> intervals{timer->interval()};
    for (int tick = 0; tick < 11; ++tick) {
        QMetaObject::invokeMethod(&client, "onCheckConnectStatus");
        QVERIFY(timer->isActive());
        intervals.append(timer->interval());
    }
    QCOMPARE(intervals, (QList<int>{1000, 1000, 2000, 3000, 5000, 8000, 13000, 21000, 34000, 55000, 55000, 55000}));
    QVERIFY(!client.tryConnectToServer());
}

void ToviIpcClientTest::connectionNotifications()
{
    ToviIpcClient client;
    ToviIpcClientPrivate *d = privateOf(client);
    QSignalSpy up(&client, &ToviIpcClient::connected);
    d->onConnected();
    QVERIFY(d->isConnected());
    QVERIFY(!timerOf(client)->isActive());
    d->onConnected();
    QCOMPARE(up.count(), 1);
    // While connected, asking again does not touch the channel.
    QVERIFY(client.tryConnectToServer());
}

void ToviIpcClientTest::disconnectionRestartsTheIntervals()
{
    ToviIpcClient client;
    ToviIpcClientPrivate *d = privateOf(client);
    QSignalSpy down(&client, &ToviIpcClient::disConnected);
    for (int i = 0; i < 12; ++i)
        d->onCheckConnectStatus();
    QCOMPARE(timerOf(client)->interval(), 55000);
    d->onConnected();
    for (int round = 1; round <= 2; ++round) {
        d->onDisConnected();
        QCOMPARE(down.count(), round);
        QVERIFY(!d->isConnected());
        QVERIFY(timerOf(client)->isActive());
        QCOMPARE(timerOf(client)->interval(), 1000);
        QCOMPARE(d->retryIndex(), 2);
    }
}

void ToviIpcClientTest::errorChangesNothing()
{
    LogCapture log;
    ToviIpcClient client;
    ToviIpcClientPrivate *d = privateOf(client);
    d->onConnected();
    QSignalSpy down(&client, &ToviIpcClient::disConnected);
    QSignalSpy up(&client, &ToviIpcClient::connected);
    for (unsigned code : {0u, 2u, 7u, 9u, 42u})
        d->onError(code);
    QVERIFY(d->isConnected());
    QVERIFY(!timerOf(client)->isActive());
    QCOMPARE(down.count() + up.count(), 0);
    QVERIFY(log.contains(QStringLiteral("func: ToviIpcClientPrivate::onError, info: LocalSocketError: 42")));
}

void ToviIpcClientTest::tickFindingAGoodChannelOnlyStopsTheTimer()
{
    RefServerProcess server;
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    server.exportEndpoint();
    ToviIpcClient client;
    QSignalSpy up(&client, &ToviIpcClient::connected);
    ToviIpcClientPrivate *d = privateOf(client);
    // The channel is good at once; its notification comes from the event loop.
    d->onCheckConnectStatus();
    QVERIFY(!timerOf(client)->isActive());
    QVERIFY(!d->isConnected());
    QCOMPARE(up.count(), 0);
    QTRY_COMPARE(up.count(), 1);
    QVERIFY(d->isConnected());

    // A request goes through the client to the server and back.
    ResultCollector c;
    const QString id = send(client, &c);
    QTRY_COMPARE(c.count(), 1);
    QCOMPARE(c.last().taskId, id);
    QCOMPARE(c.last().result.state, 0);

    // The server goes away: disconnection, and attempts start again. (While a killed process
    // closes its sockets one by one, an attempt can still reach its listening socket and be
    // dropped a moment later: a second disconnection.)
    QSignalSpy down(&client, &ToviIpcClient::disConnected);
    server.kill();
    QTRY_VERIFY(down.count() >= 1);
    QTRY_VERIFY(!d->isConnected() && !d->callbackClient()->getChannel()->good());
    QVERIFY(timerOf(client)->isActive());
    QCOMPARE(timerOf(client)->interval(), 1000);
}

void ToviIpcClientTest::callWhileUnconnectedEndsOnce()
{
    LogCapture log;
    ToviIpcClient client;
    ToviClientMgr::instance()->connectIpcClient(&client);
    ResultCollector c;
    const QString id = send(client, &c);
    QVERIFY(!id.isEmpty());
    QTRY_COMPARE(c.count(), 1);
    QCOMPARE(c.last().taskId, id);
    QCOMPARE(c.last().result.state, int(tovi::StateIpcUnconnected));
    QCOMPARE(c.last().result.resultMap.value(QStringLiteral("error_code")).toString(), QStringLiteral("400"));
    QCOMPARE(c.last().result.resultMap.value(QStringLiteral("error_message")).toString(), QStringLiteral("FailedOnIpcUnconnected"));
    QVERIFY(log.contains(QStringLiteral("func: ToviIpcHandler::copilotIpcCall, info: not connected to IPC channel, taskId: %1").arg(id)));
    // Nothing sent, so no statistics and nothing more.
    QCOMPARE(ToviClientMgr::instance()->requestStatistics(id).action, QString());
    QCoreApplication::processEvents();
    QCOMPARE(c.count(), 1);

    const QString given = send(client, &c, QVariantMap(), QStringLiteral("given-id"));
    QCOMPARE(given, QStringLiteral("given-id"));
    QTRY_COMPARE(c.countFor(given), 1);

    // An unknown handler slot is logged, the identifier still returned.
    tovi::ToviIpcArg arg;
    const QString refused = client.asynCall(QStringLiteral("noSuchSlot"), Q_ARG(tovi::ToviIpcArg, arg), QStringLiteral("t9"));
    QCOMPARE(refused, QStringLiteral("t9"));
    QVERIFY(log.contains(QStringLiteral("call method: noSuchSlot Fail to invoke, taskId: t9")));
}

void ToviIpcClientTest::pushedMessageReachesTheManager()
{
    LogCapture log;
    ToviIpcClient client;
    ToviClientMgr::instance()->connectIpcClient(&client);
    ResultCollector c;
    ToviClientMgr::instance()->insertAsyncCallback(QStringLiteral("t1"), &c, QStringLiteral("onResult"), 0);
    ToviIpcClientHandler handler(privateOf(client));
    lumo::toviipc::CopilotIpcArg pushed;
    pushed.action = "chat";
    pushed.argMap = {{"taskId", "t1"}, {"data", R"({"text":"hi"})"}, {"msg_finished", "true"}};
    int answers = 0;
    lumo::toviipc::CopilotIpcResult answer;
    answer.state = 9;
    handler.newChatMsg(
        [&](const lumo::toviipc::CopilotIpcResult &r) {
            ++answers;
            answer = r;
        },
        pushed);
    QCOMPARE(answers, 1);
    QCOMPARE(answer.state, 0);
    QVERIFY(answer.resultMap.empty());
    QVERIFY(log.contains(QStringLiteral("func: ToviIpcClientHandler::newChatMsg, info: taskId: t1")));
    // Delivered through the manager's queue, not inside the call.
    QCOMPARE(c.count(), 0);
    QTRY_COMPARE(c.count(), 1);
    QCOMPARE(c.last().taskId, QStringLiteral("t1"));
    QCOMPARE(c.last().result.state, 0);
    QVERIFY(c.last().result.resultMap.value(QStringLiteral("msg_finished")).toBool());
}

void ToviIpcClientTest::incomingCopilotIpcCallIsNotAnswered()
{
    ToviIpcClient client;
    ToviIpcClientHandler handler(privateOf(client));
    bool answered = false;
    handler.copilotIpcCall([&answered](const lumo::toviipc::CopilotIpcResult &) { answered = true; }, lumo::toviipc::CopilotIpcArg());
    QCoreApplication::processEvents();
    QVERIFY(!answered);
}

void ToviIpcClientTest::noCompletionAfterTheHandlerIsGone()
{
    RefServerProcess server;
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    server.exportEndpoint();
    ToviIpcClient client;
    QVERIFY(client.tryConnectToServer());
    ToviIpcClientPrivate *d = privateOf(client);
    auto channel = std::static_pointer_cast<KIPCClientChannel>(d->callbackClient()->getChannel());
    ResultCollector c;
    send(client, &c, {{QStringLiteral("ref_delay_ms"), 50}});
    QTRY_COMPARE(KIPCClientChannelHooks::outstandingReplies(channel.get()), 1);
    delete d->callHandler();
    // The reply arrives and completes, finding no handler.
    QTRY_COMPARE(KIPCClientChannelHooks::outstandingReplies(channel.get()), 0);
    QCoreApplication::processEvents();
    QCOMPARE(c.count(), 0);
}

void ToviIpcClientTest::lateNotificationsAreHarmless()
{
    auto client = std::make_unique<ToviIpcClient>();
    ToviIpcClientPrivate::ToviChannelNotifyHandler handler(privateOf(*client));
    ToviIpcClientHandler server(privateOf(*client));
    client.reset();
    handler.onConnected();
    handler.onDisConnected();
    handler.onError(1);
    // A push after the client is gone is still answered, but goes nowhere.
    int answers = 0;
    lumo::toviipc::CopilotIpcArg pushed;
    pushed.argMap = {{"taskId", "late"}};
    server.newChatMsg([&answers](const lumo::toviipc::CopilotIpcResult &) { ++answers; }, pushed);
    QCOMPARE(answers, 1);
}

TOVI_TEST_MAIN(ToviIpcClientTest)
#include "toviipcclienttest.moc"
