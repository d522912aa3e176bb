// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// The IPC client: its reconnect timer, its reaction to the channel's notifications, the call
// handler's not-connected path and the calls the server process makes on the library.

#include "toviipcclient.h"
#include "toviclientmgr.h"
#include "toviipcclient_p.h"
#include "toviipchandler.h"
#include "tovireport.h"

#include "logcapture.h"
#include "refserverprocess.h"
#include "resultcollector.h"
#include "socketpairpeer.h"
#include "tovitestmain.h"

#include <lumolite/jsonhelper.h>
#include <lumolite/kcompactprotocolfactory.h>
#include <lumolite/kcoreapplication.h>
#include <lumolite/kdcinfoc.h>
#include <lumolite/kipcclientchannel.h>
#include <lumolite/kipcclientchannel_p.h>
#include <lumolite/kipcendpoint.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <thrift/TApplicationException.h>
#include <thrift/protocol/TCompactProtocol.h>

#ifdef Q_OS_WIN
#include <windows.h>

#include <vector>
#else
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace {

/// Results reach the collector queued, as they reach the client manager.
void collectResults(ToviIpcClient &client, ResultCollector *collector)
{
    // Callers may connect the same collector before every request: UniqueConnection refuses the
    // repeat, so each emitted result is recorded once.
    QObject::connect(&client, &ToviIpcClient::resultReceived, collector, &ResultCollector::onResult,
                     Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
}

// With an empty taskId the client chooses the identifier; otherwise it returns the one given.
// Either way the return value is the key for looking up entries in the collector.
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

// The timer is found by its object name, so renaming it in the library makes this return null. The
// first test checks the pointer; the others use it directly.
QTimer *timerOf(ToviIpcClient &client)
{
    return client.findChild<QTimer *>(QStringLiteral("toviIpcStatusTimer"));
}

// The cast is unchecked: it relies on the client's callback channel being a KIPCClientChannel. The
// tests need the concrete type to reach the channel's hooks.
std::shared_ptr<KIPCClientChannel> channelOf(ToviIpcClient &client)
{
    return std::static_pointer_cast<KIPCClientChannel>(privateOf(client)->callbackClient()->getChannel());
}

// Text that is absent or not a JSON object gives an empty object, so a later lookup yields an
// empty value.
QJsonObject dataOf(const ResultCollector::Entry &e)
{
    return QJsonDocument::fromJson(e.result.resultMap.value(QStringLiteral("data")).toString().toUtf8()).object();
}

// The event list belongs to the application instance and outlives a single test, hence the filter
// by identifier. Event order and duplicates are kept, so comparing the answer with a list of
// identifiers checks at once that each was reported, once, and in the order sent.
QStringList sendReportsFor(const QStringList &taskIds)
{
    QStringList reported;
    for (const KDcEvent &e : KCoreApplication::instance()->getDcInfo()->events(QStringLiteral("copilot_sdksend"))) {
        if (taskIds.contains(e.fields.value(QStringLiteral("request_id"))))
            reported.append(e.fields.value(QStringLiteral("request_id")));
    }
    return reported;
}

/// What the server sends back for one copilotIpcCall.
QByteArray replyMessage(const std::function<void(apache::thrift::protocol::TProtocol *)> &body,
                        apache::thrift::protocol::TMessageType type = apache::thrift::protocol::T_REPLY)
{
    // The message is serialised in memory and returned without a frame header; the test adds that
    // before writing it to the peer. The body callback writes whatever follows the message header,
    // which allows malformed bodies as well as valid ones.
    auto buffer = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
    apache::thrift::protocol::TCompactProtocolT<apache::thrift::transport::TMemoryBuffer> out(buffer);
    out.writeMessageBegin("copilotIpcCall", type, 0);
    body(&out);
    out.writeMessageEnd();
    return QByteArray::fromStdString(buffer->getBufferAsString());
}

/// A reply's result whose success holds the fields written by fields, as a test lays them out.
void writeSuccess(apache::thrift::protocol::TProtocol *out, const std::function<void()> &fields)
{
    out->writeStructBegin("result");
    out->writeFieldBegin("success", apache::thrift::protocol::T_STRUCT, 0);
    out->writeStructBegin("CopilotIpcResult");
    fields();
    out->writeFieldStop();
    out->writeStructEnd();
    out->writeFieldEnd();
    out->writeFieldStop();
    out->writeStructEnd();
}

QByteArray resultReply(int state)
{
    return replyMessage([state](apache::thrift::protocol::TProtocol *out) {
        lumo::toviipc::ToviServices_copilotIpcCall_result result;
        result.success.state = state;
        result.success.resultMap = {{"msg_finished", "true"}};
        // Thrift writes the success field only when its __isset flag is on. Without this line the
        // reply would be an empty struct, which is the "no result" case.
        result.__isset.success = true;
        result.write(out);
    });
}

QByteArray exceptionReply(apache::thrift::TApplicationException::TApplicationExceptionType type, const char *text)
{
    // The T_EXCEPTION message type tells the receiver to read the body as a TApplicationException
    // instead of a call result.
    return replyMessage(
        [type, text](apache::thrift::protocol::TProtocol *out) { apache::thrift::TApplicationException(type, text).write(out); },
        apache::thrift::protocol::T_EXCEPTION);
}

/// A call handler on a channel whose peer the test plays.
struct HandlerOverPeer {
    // Members are built in declaration order and destroyed in reverse. The channel needs the
    // notification handler, and the service client is given a bare pointer to the factory, so both
    // must stay declared above their users. The handler, declared last, goes first.
    HandlerOverPeer()
        : channel(std::make_shared<KIPCClientChannel>(notifications))
    {
        // The manager registers the types the handler queues.
        ToviClientMgr::instance();
        channel->adoptSocketDescriptor(peer.channelFd);
        client = std::make_shared<lumo::toviipc::ToviServicesCobClient>(channel, factory.get());
        handler = std::make_unique<ToviIpcHandler>(nullptr, client);
    }
    /// Sends a request and waits until the peer has it.
    QString call(ResultCollector *receiver)
    {
        // This connection is not unique: a second call() with the same receiver would record each
        // result twice. The test here makes one call per instance.
        QObject::connect(handler.get(), &ToviIpcHandler::resultReceived, receiver, &ResultCollector::onResult, Qt::QueuedConnection);
        tovi::ToviIpcArg arg;
        arg.action = QStringLiteral("ref.action");
        const QString id = handler->asynCall(QStringLiteral("copilotIpcCall"), Q_ARG(tovi::ToviIpcArg, arg), QString());
        QByteArray request;
        // Reading the frame proves the request has left the channel, so a reply written afterwards
        // answers a call already waiting. An empty return means that no request arrived.
        return peer.readFrame(&request) ? id : QString();
    }
    SocketPairPeer peer;
    std::shared_ptr<KChannelNotifyHandler> notifications = std::make_shared<KChannelNotifyHandler>();
    std::shared_ptr<KCompactProtocolFactory> factory = std::make_shared<KCompactProtocolFactory>();
    std::shared_ptr<KIPCClientChannel> channel;
    std::shared_ptr<lumo::toviipc::ToviServicesCobClient> client;
    std::unique_ptr<ToviIpcHandler> handler;
};

/// A server that accepts connections at the library's endpoint and never reads a byte: the
/// connection waits in its listen queue.
class SilentServer
{
public:
#ifdef Q_OS_WIN
    // Pipe instances a client may open while nobody ever reads from them.
    SilentServer()
    {
        const std::wstring name = KIpcEndpoint::socketPath(QString::fromStdWString(g_toviServerIpcName)).toStdWString();
        m_listening = true;
        for (int i = 0; i < 8 && m_listening; ++i) {
            const HANDLE pipe = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_REJECT_REMOTE_CLIENTS, 8, 65536,
                                                 65536, 0, nullptr);
            m_listening = pipe != INVALID_HANDLE_VALUE;
            if (m_listening)
                m_pipes.push_back(pipe);
        }
    }
    ~SilentServer()
    {
        close();
    }
    /// Stops listening: the connections it never took are reset.
    void close()
    {
        for (HANDLE pipe : m_pipes)
            CloseHandle(pipe);
        m_pipes.clear();
    }
    bool isListening() const
    {
        return m_listening;
    }

private:
    std::vector<HANDLE> m_pipes;
    bool m_listening = false;
#else
    SilentServer()
    {
        const QByteArray path = QFile::encodeName(KIpcEndpoint::socketPath(QString::fromStdWString(g_toviServerIpcName)));
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        ::strncpy(addr.sun_path, path.constData(), sizeof(addr.sun_path) - 1);
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        m_listening = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) == 0 && ::listen(m_fd, 8) == 0;
    }
    ~SilentServer()
    {
        close();
    }
    bool isListening() const
    {
        return m_listening;
    }
    /// Stops listening: the connections it never took are reset.
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    bool m_listening = false;
#endif
};

} // namespace

using PushedMembers = std::vector<std::pair<std::string, std::string>>;
Q_DECLARE_METATYPE(PushedMembers)

class ToviIpcClientTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this before every test function and every data row, so a change one test makes
    // to the environment variable does not carry over to the next.
    void init();

    void reconnectIntervalsWithTheServerAbsent();
    void connectionNotifications();
    void disconnectionRestartsTheIntervals();
    void errorChangesNothing();
    void tickFindingAGoodChannelOnlyStopsTheTimer();
    void callWhileUnconnectedEndsOnce();
    void pushedMessageReachesTheManager();
    void pieceReadInPlaceReachesTheManagerAsItsMessageDoes_data();
    void pieceReadInPlaceReachesTheManagerAsItsMessageDoes();
    void incomingCopilotIpcCallIsNotAnswered();
    void noCompletionAfterTheHandlerIsGone();
    void lateNotificationsAreHarmless();
    void eachTickMakesAConnectionAttempt();
    void oversizedRequestEndsAloneAndAtOnce();
    void replyOutcomes_data();
    void replyOutcomes();
    void replyCarriesTheLengthMeasuredAsItWasRead_data();
    void replyCarriesTheLengthMeasuredAsItWasRead();
    void resultsReachTheReceiverInArrivalOrder_data();
    void resultsReachTheReceiverInArrivalOrder();
    void disconnectFollowsTheResultsWaiting();
    void receiveReportOfAChannelsResult_data();
    void receiveReportOfAChannelsResult();
    void serverThatNeverReadsEndsEveryCall();
    void requestLeavesWithinAsynCallOnTheHandlersThread();
    void requestFromAnotherThreadIsQueued();
    void resultOfARequestEndedAtOnceFollowsAsynCall();

private:
    // A member rather than a local of init(): the directory has to exist for as long as the tests
    // run, and is removed with the test object.
    QTemporaryDir m_emptyRuntime;
};

void ToviIpcClientTest::init()
{
    // No server: a runtime directory (an endpoint name, on Windows) of our own with nothing in it.
    qputenv(RefServerProcess::endpointVariable().constData(), RefServerProcess::endpointValueFor(m_emptyRuntime.path()));
}

void ToviIpcClientTest::reconnectIntervalsWithTheServerAbsent()
{
    ToviIpcClient client;
    QTimer *timer = timerOf(client);
    QVERIFY(timer);
    QVERIFY(timer->isActive());
    QVERIFY(!timer->isSingleShot());
    // The intervals are fixed delays: a coarse timer may fire up to 5 % early.
    QCOMPARE(timer->timerType(), Qt::PreciseTimer);
    // Attempts at 0, 1, 2, 4, 7, 12, 20, 33, 54, 88, 143 s, then every 55 s.
    QList<int> intervals{timer->interval()};
    // The slot is invoked directly, so the whole sequence is checked without waiting for it. The
    // list starts with the delay set by the constructor, and each tick adds the delay it chose:
    // eleven ticks give twelve entries. From the third on, each is the sum of the two before it,
    // as 21000 + 34000 = 55000; the two repeats at the end show that growth stops there.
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
    // The notification is delivered by hand, with no server behind it. A second one while already
    // connected must not emit connected() again, which is why the count stays at 1.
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
    // Twelve ticks bring the delay to its limit of 55000, so that the return to 1000 below is a
    // visible change.
    for (int i = 0; i < 12; ++i)
        d->onCheckConnectStatus();
    QCOMPARE(timerOf(client)->interval(), 55000);
    d->onConnected();
    // The second round has no onConnected() before it: a disconnection reported while already
    // disconnected is still announced and starts the sequence afresh. The retry index is the same
    // after both rounds, so the second one does not advance it.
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
    // The spies are made after onConnected(), so the signal emitted by that call is not counted
    // and the sum below must be exactly 0.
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
    // Both conditions are awaited together because an attempt made during the shutdown may briefly
    // succeed. Checking the timer before the channel has settled could catch it stopped.
    QTRY_VERIFY(!d->isConnected() && !d->callbackClient()->getChannel()->good());
    QVERIFY(timerOf(client)->isActive());
    QCOMPARE(timerOf(client)->interval(), 1000);
}

void ToviIpcClientTest::callWhileUnconnectedEndsOnce()
{
    LogCapture log;
    ToviIpcClient client;
    // The manager is attached so that the later checks on it mean something: it would have had the
    // chance to record the request.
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
    // Nothing sent, so no statistics, no send report and nothing more.
    QCOMPARE(ToviClientMgr::instance()->requestStatistics(id).action, QString());
    QCOMPARE(sendReportsFor({id}), QStringList());
    // The wait above ends at the first result; running the event loop once more gives a second one
    // the chance to show itself.
    QCoreApplication::processEvents();
    QCOMPARE(c.count(), 1);

    const QString given = send(client, &c, QVariantMap(), QStringLiteral("given-id"));
    QCOMPARE(given, QStringLiteral("given-id"));
    // Counted by identifier, since the collector still holds the result of the first request.
    QTRY_COMPARE(c.countFor(given), 1);

    // An unknown handler slot is logged, the identifier still returned.
    tovi::ToviIpcArg arg;
    // The returned identifier does not tell whether the call could be invoked: it is "t9" even
    // though no such slot exists, and the log is where the failure shows.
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
    // The collector is not connected to the client here, so its entry can come only through the
    // callback registered with the manager under "t1". The pushed message carries the same
    // identifier in its argument map, and that is what joins the two.
    ToviClientMgr::instance()->insertAsyncCallback(QStringLiteral("t1"), &c, QStringLiteral("onResult"), 0);
    ToviIpcClientHandler handler(privateOf(client));
    lumo::toviipc::CopilotIpcArg pushed;
    pushed.action = "chat";
    pushed.argMap = {{"taskId", "t1"}, {"data", R"({"text":"hi"})"}, {"msg_finished", "true"}};
    int answers = 0;
    lumo::toviipc::CopilotIpcResult answer;
    // A starting value other than 0 ensures that the state checked below was written by the
    // handler's answer and is not just a default.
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

void ToviIpcClientTest::pieceReadInPlaceReachesTheManagerAsItsMessageDoes_data()
{
    QTest::addColumn<PushedMembers>("members");
    QTest::addRow("a piece") << PushedMembers{{"taskId", "t1"}, {"data", R"({"text":"hi"})"}, {"msg_finished", "false"}};
    QTest::addRow("the last piece") << PushedMembers{{"taskId", "t1"}, {"data", R"({"text":"hi"})"}, {"msg_finished", "true"}};
    QTest::addRow("a task identifier twice, the last one counts")
        << PushedMembers{{"taskId", "other"}, {"data", "{}"}, {"taskId", "t1"}, {"msg_finished", "false"}};
    QTest::addRow("an error code") << PushedMembers{{"taskId", "t1"}, {"error_code", "17"}, {"error_message", "no"}};
    QTest::addRow("an envelope") << PushedMembers{{"taskId", "t1"}, {"data", R"({"code":3,"msg":"m","data":{}})"}};
    QTest::addRow("text beyond ASCII") << PushedMembers{{"taskId", "t1"}, {"data", "{\"text\":\"\xe4\xbd\xa0\"}"}};
}

// A pushed message that the processor reads where its frame lies reaches the manager as the same
// message decoded by Thrift does through newChatMsg(): the same result, through the manager's
// queue, with the same log line.
void ToviIpcClientTest::pieceReadInPlaceReachesTheManagerAsItsMessageDoes()
{
    QFETCH(PushedMembers, members);
    LogCapture log;
    ToviIpcClient client;
    ToviClientMgr::instance()->connectIpcClient(&client);
    ResultCollector c;
    ToviIpcClientHandler handler(privateOf(client));

    ToviClientMgr::instance()->insertAsyncCallback(QStringLiteral("t1"), &c, QStringLiteral("onResult"), 0);
    lumo::toviipc::CopilotIpcArg pushed;
    pushed.action = "chat";
    for (const auto &m : members)
        pushed.argMap[m.first] = m.second;
    handler.newChatMsg([](const lumo::toviipc::CopilotIpcResult &) {}, pushed);
    QTRY_COMPARE(c.count(), 1);

    ToviClientMgr::instance()->insertAsyncCallback(QStringLiteral("t1"), &c, QStringLiteral("onResult"), 0);
    ToviPushedPiece piece;
    for (const auto &m : members)
        piece.members.emplace_back(m.first, m.second);
    handler.piecePushed(piece);
    QCOMPARE(c.count(), 1);
    QTRY_COMPARE(c.count(), 2);
    QCOMPARE(c.entries.at(1).taskId, QStringLiteral("t1"));
    QCOMPARE(c.entries.at(1).result.state, c.entries.at(0).result.state);
    QCOMPARE(c.entries.at(1).result.resultMap, c.entries.at(0).result.resultMap);
    QCOMPARE(log.count(QStringLiteral("func: ToviIpcClientHandler::newChatMsg, info: taskId: t1")), 2);
}

// The callback would set the flag if the handler answered. The event loop is run before the check
// so that an answer given through the queue would be noticed too.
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
    // The delay asked of the server leaves time to delete the handler while the reply is still
    // outstanding.
    send(client, &c, {{QStringLiteral("ref_delay_ms"), 50}});
    QTRY_COMPARE(KIPCClientChannelHooks::outstandingReplies(channel.get()), 1);
    // The handler is destroyed between the request and its reply. The count of outstanding replies
    // must still fall to 0, which shows that the channel consumed the reply, while the collector
    // stays empty because nothing is left to emit the result.
    delete d->callHandler();
    // The reply arrives and completes, finding no handler.
    QTRY_COMPARE(KIPCClientChannelHooks::outstandingReplies(channel.get()), 0);
    QCoreApplication::processEvents();
    QCOMPARE(c.count(), 0);
}

void ToviIpcClientTest::lateNotificationsAreHarmless()
{
    auto client = std::make_unique<ToviIpcClient>();
    // Both objects are built from the client's private part while it exists and then outlive it,
    // as happens when the channel reports something during or after teardown. Each call below must
    // therefore cope with the client being gone.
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

void ToviIpcClientTest::eachTickMakesAConnectionAttempt()
{
    LogCapture log;
    const QString notFound = QStringLiteral("LocalSocketError: %1").arg(int(QLocalSocket::ServerNotFoundError));
    ToviIpcClient client;
    QTimer *timer = timerOf(client);
    // The attempt of the construction, then one per tick of the status timer.
    QTRY_COMPARE(log.count(notFound), 1);
    // Each round expects exactly one more log entry than the last: 2, 3 and 4 after the one from
    // the construction.
    for (int tick = 1; tick <= 3; ++tick) {
        // start(0) makes the tick come at once but also sets the timer's interval to 0. A positive
        // interval afterwards shows that the tick chose a new delay; left at 0, the timer would
        // keep firing.
        timer->start(0);
        QTRY_COMPARE(log.count(notFound), 1 + tick);
        QVERIFY(timer->interval() > 0);
    }
}

void ToviIpcClientTest::oversizedRequestEndsAloneAndAtOnce()
{
    RefServerProcess server;
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    server.exportEndpoint();
    ToviIpcClient client;
    QVERIFY(client.tryConnectToServer());
    // A frame limit of 64 KiB stands for the 100 MB one.
    KIPCClientChannelHooks::setFrameSizeLimit(channelOf(client).get(), 64 * 1024);
    LogCapture log;
    QSignalSpy announced(&client, &ToviIpcClient::requestSent);
    ResultCollector c;
    const QVariantMap echo{{QStringLiteral("ref_scenario"), QStringLiteral("echo")}};
    QVariantMap large = echo;
    // 70 * 1024 is 71680 characters, more than the limit of 65536 bytes even before the rest of
    // the frame is added. The plain echo requests stay far below it.
    large.insert(QStringLiteral("text"), QString(70 * 1024, QLatin1Char('x')));
    const QString big = send(client, &c, large);
    // The small requests follow without a return to the event loop, so they are issued while the
    // result of the refused one is still queued. They must not be affected by it.
    const QStringList small{send(client, &c, echo), send(client, &c, echo), send(client, &c, echo)};
    QTRY_COMPARE(c.count(), 4);
    // Four results are expected for four requests; another pass through the event loop would
    // reveal a fifth.
    QCoreApplication::processEvents();
    QCOMPARE(c.count(), 4);

    // The refused request ended once, at once, as never sent.
    QCOMPARE(c.countFor(big), 1);
    const ResultCollector::Entry refused = c.entriesFor(big).first();
    QCOMPARE(refused.result.state, int(tovi::StateIpcUnconnected));
    QVERIFY(refused.result.resultMap.value(QStringLiteral("msg_finished")).toBool());
    QCOMPARE(refused.result.resultMap.value(QStringLiteral("error_code")).toString(), QStringLiteral("400"));
    QVERIFY2(refused.result.resultMap.value(QStringLiteral("error_detail")).toString().contains(QLatin1String("frame size limit")),
             qPrintable(refused.result.resultMap.value(QStringLiteral("error_detail")).toString()));
    QVERIFY(log.contains(QStringLiteral("request not sent, taskId: %1").arg(big)));
    QCOMPARE(ToviClientMgr::instance()->requestStatistics(big).action, QString());
    QCOMPARE(sendReportsFor({big}), QStringList());

    // Every later call got its own answer.
    for (const QString &id : small) {
        QCOMPARE(c.countFor(id), 1);
        const ResultCollector::Entry e = c.entriesFor(id).first();
        QCOMPARE(e.result.state, 0);
        // The test put no "taskId" into the arguments. The server echoes what it received, so this
        // shows that the client added the identifier and that each answer belongs to its own
        // request.
        QCOMPARE(dataOf(e).value(QStringLiteral("args")).toObject().value(QStringLiteral("taskId")).toString(), id);
    }
    QCOMPARE(sendReportsFor(small), small);
    QStringList sent;
    for (const QList<QVariant> &args : announced)
        sent.append(args.first().toString());
    // requestSent was emitted for the three small requests in the order of the calls, and not for
    // the refused one.
    QCOMPARE(sent, small);
    QVERIFY(channelOf(client)->good());
    // A refused request must not leave an entry waiting for a reply, or a later reply could be
    // matched with the wrong call.
    QCOMPARE(KIPCClientChannelHooks::outstandingReplies(channelOf(client).get()), 0);
}

void ToviIpcClientTest::replyOutcomes_data()
{
    using apache::thrift::TApplicationException;
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("state"); // of the one result delivered; -1: none
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<bool>("dropped");

    QTest::addRow("result") << resultReply(0) << 0 << QString() << QString() << false;
    QTest::addRow("exception: no such method") << exceptionReply(TApplicationException::UNKNOWN_METHOD, "no such method") << 6
                                               << QStringLiteral("FailedOnMethodNoFound") << QStringLiteral("no such method") << false;
    QTest::addRow("exception: internal error") << exceptionReply(TApplicationException::INTERNAL_ERROR, "handler threw") << 4
                                               << QStringLiteral("FailedOnInvalidAction") << QStringLiteral("handler threw") << false;
    QTest::addRow("exception: request unreadable") << exceptionReply(TApplicationException::PROTOCOL_ERROR, "bad request") << 3
                                                   << QStringLiteral("FailedOnInvalidParameters") << QStringLiteral("bad request") << false;
    // The task goes on through the server's pushes.
    QTest::addRow("no result") << replyMessage([](apache::thrift::protocol::TProtocol *out) {
        out->writeStructBegin("result");
        out->writeFieldStop();
        out->writeStructEnd();
    }) << -1 << QString() << QString()
                               << false;
    QTest::addRow("result lacking a required field") << replyMessage([](apache::thrift::protocol::TProtocol *out) {
        writeSuccess(out, [out] {
            out->writeFieldBegin("state", apache::thrift::protocol::T_I32, 1);
            out->writeI32(0);
            out->writeFieldEnd();
        });
    }) << 5 << QStringLiteral("FailedOnJsonException")
                                                     << QStringLiteral("the reply could not be read: TProtocolException: Invalid data")
                                                     << false;
    // A reply that cannot be decoded ends its own call; its frame held it whole, so the next
    // reply is the next call's: the connection stays.
    QTest::addRow("truncated") << resultReply(0).left(20) << 5 << QStringLiteral("FailedOnJsonException")
                               << QStringLiteral("the reply could not be read: No more data to read.") << false;
    // The result struct, its state field, then a varint longer than any number.
    QTest::addRow("unreadable number") << (replyMessage([](apache::thrift::protocol::TProtocol *) {}) +
                                           QByteArray::fromHex("0c0015ffffffffffffffffffffff"))
                                       << 5 << QStringLiteral("FailedOnJsonException")
                                       << QStringLiteral("the reply could not be read: Variable-length int over 10 bytes.") << false;
}

void ToviIpcClientTest::replyOutcomes()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, state);
    QFETCH(QString, message);
    QFETCH(QString, detail);
    QFETCH(bool, dropped);
    HandlerOverPeer f;
    ResultCollector c;
    const QString id = f.call(&c);
    QVERIFY(!id.isEmpty());
    // The reply gets its frame header here, so even the damaged messages arrive as complete
    // frames. It is the message inside that cannot be read, not the framing.
    QVERIFY(f.peer.write(KFrameReader::frame(reply.constData(), quint32(reply.size()))));
    // The count falls to 0 whether the call was answered or ended by the disconnection, so one
    // wait serves every row. The result itself is queued, hence the processEvents() before
    // anything is counted.
    QTRY_COMPARE(KIPCClientChannelHooks::outstandingReplies(f.channel.get()), 0);
    QCoreApplication::processEvents();
    QCOMPARE(f.channel->good(), !dropped);
    QCOMPARE(c.count(), state < 0 ? 0 : 1);
    if (state < 0)
        return;
    const ResultCollector::Entry e = c.last();
    QCOMPARE(e.taskId, id);
    QCOMPARE(e.result.state, state);
    QVERIFY(e.result.resultMap.value(QStringLiteral("msg_finished")).toBool());
    // A successful result has no "error_code", and looking up a missing key gives an empty string;
    // every state other than 0 must come with "400".
    QCOMPARE(e.result.resultMap.value(QStringLiteral("error_code")).toString(), state ? QStringLiteral("400") : QString());
    QCOMPARE(e.result.resultMap.value(QStringLiteral("error_message")).toString(), message);
    QCOMPARE(e.result.resultMap.value(QStringLiteral("error_detail")).toString(), detail);
}

void ToviIpcClientTest::replyCarriesTheLengthMeasuredAsItWasRead_data()
{
    QTest::addColumn<QByteArray>("reply");

    QTest::addRow("laid out as Thrift writes it") << replyMessage([](apache::thrift::protocol::TProtocol *out) {
        lumo::toviipc::ToviServices_copilotIpcCall_result result;
        result.success.state = 0;
        result.success.resultMap = {{"taskId", "t1"}, {"data", "{\"text\":\"a reply\"}"}, {"msg_finished", "true"}};
        result.__isset.success = true;
        result.write(out);
    });
    // The map before the state: read by the generated decoder.
    QTest::addRow("laid out otherwise") << replyMessage([](apache::thrift::protocol::TProtocol *out) {
        using namespace apache::thrift::protocol;
        writeSuccess(out, [out] {
            out->writeFieldBegin("resultMap", T_MAP, 2);
            out->writeMapBegin(T_STRING, T_STRING, 2);
            out->writeString(std::string("taskId"));
            out->writeString(std::string("t1"));
            out->writeString(std::string("data"));
            out->writeString(std::string("{\"text\":\"a reply\"}"));
            out->writeMapEnd();
            out->writeFieldEnd();
            out->writeFieldBegin("state", T_I32, 1);
            out->writeI32(0);
            out->writeFieldEnd();
        });
    });
}

void ToviIpcClientTest::replyCarriesTheLengthMeasuredAsItWasRead()
{
    // The map's JSON length is measured while the reply is converted and handed on with it, so
    // the manager's statistics need not measure the map again.
    QFETCH(QByteArray, reply);
    HandlerOverPeer f;
    ResultCollector c;
    QSignalSpy results(f.handler.get(), &ToviIpcHandler::resultReceived);
    const QString id = f.call(&c);
    QVERIFY(!id.isEmpty());
    QVERIFY(f.peer.write(KFrameReader::frame(reply.constData(), quint32(reply.size()))));
    QTRY_COMPARE(results.count(), 1);
    const tovi::ToviIpcResult result = results.first().at(1).value<tovi::ToviIpcResult>();
    QCOMPARE(result.resultMap.value(QStringLiteral("data")).toString(), QStringLiteral("{\"text\":\"a reply\"}"));
    QCOMPARE(results.first().at(2).toLongLong(), qint64(JsonHelper::convertVariantToString(QVariant(result.resultMap)).size()));
}

namespace {

/// One result of a stream for the hand-over tests: its place in the stream under "data".
tovi::ToviIpcResult streamedResult(int index, bool final)
{
    tovi::ToviIpcResult r;
    r.state = 0;
    r.resultMap.insert(QStringLiteral("data"), QString::number(index));
    if (final)
        r.resultMap.insert(QStringLiteral("msg_finished"), QStringLiteral("true"));
    return r;
}

/// A client whose results the client manager takes, and a receiver for them.
struct ManagedClient {
    ManagedClient() { mgr->connectIpcClient(&client); }
    ToviIpcClient client;
    ToviClientMgr *const mgr = ToviClientMgr::instance();
    ResultCollector receiver;
};

/// Emits the client's result as a channel calling back on another thread does.
void emitFromAnotherThread(ToviIpcClient &client, const QString &taskId, const tovi::ToviIpcResult &result)
{
    std::unique_ptr<QThread> channelThread(QThread::create([&client, &taskId, &result] { Q_EMIT client.resultReceived(taskId, result); }));
    channelThread->start();
    channelThread->wait();
}

} // namespace

void ToviIpcClientTest::resultsReachTheReceiverInArrivalOrder_data()
{
    // Where each result of one stream is produced: "own" on the manager's thread (the channel's
    // read), "other" on another thread. The last one is final.
    QTest::addColumn<QStringList>("arrivals");
    // Whether the final result was taken before the event loop ran again.
    QTest::addColumn<bool>("takenAtOnce");
    QTest::addRow("all on the manager's thread")
        << QStringList{QStringLiteral("own"), QStringLiteral("own"), QStringLiteral("own")} << true;
    QTest::addRow("all from another thread") << QStringList{QStringLiteral("other"), QStringLiteral("other")} << false;
    QTest::addRow("own behind one from another thread")
        << QStringList{QStringLiteral("other"), QStringLiteral("own"), QStringLiteral("own")} << false;
    QTest::addRow("alternating") << QStringList{QStringLiteral("own"), QStringLiteral("other"), QStringLiteral("own"),
                                                QStringLiteral("other"), QStringLiteral("own")}
                                 << false;
    QTest::addRow("another thread's last") << QStringList{QStringLiteral("own"), QStringLiteral("own"), QStringLiteral("other")} << false;
}

void ToviIpcClientTest::resultsReachTheReceiverInArrivalOrder()
{
    QFETCH(QStringList, arrivals);
    QFETCH(bool, takenAtOnce);
    ManagedClient f;
    const QString id = QStringLiteral("arrivals-%1").arg(QLatin1String(QTest::currentDataTag()));
    f.mgr->insertAsyncCallback(id, &f.receiver, QStringLiteral("onResult"), 0);
    for (int i = 0; i < arrivals.size(); ++i) {
        const tovi::ToviIpcResult r = streamedResult(i, i == arrivals.size() - 1);
        // Emitted inside the channel's call, as a reply's result is.
        if (arrivals.at(i) == QLatin1String("own"))
            Q_EMIT f.client.resultReceived(id, r);
        else
            emitFromAnotherThread(f.client, id, r);
    }
    // The receiver's slot never runs inside the library's call: only from the event loop.
    QCOMPARE(f.receiver.count(), 0);
    QCOMPARE(f.mgr->hasTask(id), !takenAtOnce);
    QTRY_COMPARE(f.receiver.count(), arrivals.size());
    for (int i = 0; i < arrivals.size(); ++i) {
        QCOMPARE(f.receiver.entries.at(i).taskId, id);
        QCOMPARE(f.receiver.entries.at(i).result.resultMap.value(QStringLiteral("data")).toString(), QString::number(i));
        QVERIFY(f.receiver.entries.at(i).result.resultMap.contains(QStringLiteral("duration")));
    }
    QVERIFY(!f.mgr->hasTask(id));
}

void ToviIpcClientTest::disconnectFollowsTheResultsWaiting()
{
    ManagedClient f;
    const QString ended = QStringLiteral("waiting-ended");
    const QString open = QStringLiteral("waiting-open");
    f.mgr->insertAsyncCallback(ended, &f.receiver, QStringLiteral("onResult"), 0);
    f.mgr->insertAsyncCallback(open, &f.receiver, QStringLiteral("onResult"), 0);
    // Both wait in the manager's queue when the connection goes.
    emitFromAnotherThread(f.client, open, streamedResult(0, false));
    emitFromAnotherThread(f.client, ended, streamedResult(0, true));
    Q_EMIT f.client.disConnected();
    QTRY_COMPARE(f.receiver.count(), 3);
    // What the server sent comes first; the task it ended gets no connection failure after it.
    QCOMPARE(f.receiver.entries.at(0).taskId, open);
    QCOMPARE(f.receiver.entries.at(0).result.state, 0);
    QCOMPARE(f.receiver.entries.at(1).taskId, ended);
    QCOMPARE(f.receiver.entries.at(1).result.state, 0);
    QCOMPARE(f.receiver.entries.at(2).taskId, open);
    QCOMPARE(f.receiver.entries.at(2).result.state, 2);
    QCOMPARE(f.receiver.entries.at(2).result.resultMap.value(QStringLiteral("error_message")).toString(),
             QStringLiteral("FailedOnIpcDisconnected"));
    QVERIFY(!f.mgr->hasTask(ended));
    QVERIFY(!f.mgr->hasTask(open));
}

namespace {
/// The request identifiers of the usage reports, oldest first, as "<event>:<request_id>".
QStringList reportsFor(const QStringList &taskIds)
{
    QStringList reported;
    for (const KDcEvent &e : KCoreApplication::instance()->getDcInfo()->events()) {
        const QString id = e.fields.value(QStringLiteral("request_id"));
        if (taskIds.contains(id))
            reported.append(e.name + QLatin1Char(':') + id);
    }
    return reported;
}
} // namespace

void ToviIpcClientTest::receiveReportOfAChannelsResult_data()
{
    // Whether another report is made before the event loop runs again.
    QTest::addColumn<bool>("reportBetween");
    QTest::addRow("alone") << false;
    QTest::addRow("a request's report made meanwhile") << true;
}

void ToviIpcClientTest::receiveReportOfAChannelsResult()
{
    QFETCH(bool, reportBetween);
    ManagedClient f;
    const QString id = QStringLiteral("reported-%1").arg(QLatin1String(QTest::currentDataTag()));
    const QString next = id + QStringLiteral("-next");
    f.mgr->insertAsyncCallback(id, &f.receiver, QStringLiteral("onResult"), 0);
    RequestStatistics sent;
    sent.action = QStringLiteral("ref.action");
    f.mgr->setRequestStatistics(id, sent);
    // The reports made by the time the receiver's slot runs.
    QStringList seenByTheReceiver;
    connect(&f.receiver, &ResultCollector::resultArrived, this, [&] { seenByTheReceiver = reportsFor({id, next}); });
    Q_EMIT f.client.resultReceived(id, streamedResult(0, true));
    QVERIFY(!f.mgr->hasTask(id));
    if (reportBetween) {
        ToviReportInfo request;
        request.requestId = next;
        ToviReport::postSendEvent(request);
    }
    QTRY_COMPARE(f.receiver.count(), 1);
    QCoreApplication::processEvents();
    // Every report made, in the order made; a receiver that runs first did not wait for its own.
    QStringList expected{QStringLiteral("copilot_sdkreceive:") + id};
    if (reportBetween)
        expected.append(QStringLiteral("copilot_sdksend:") + next);
    QCOMPARE(reportsFor({id, next}), expected);
    QCOMPARE(seenByTheReceiver, reportBetween ? expected : QStringList());
    const QList<KDcEvent> received = KCoreApplication::instance()->getDcInfo()->events(QStringLiteral("copilot_sdkreceive"));
    const KDcEvent &report = received.last();
    QCOMPARE(report.fields.value(QStringLiteral("request_id")), id);
    QCOMPARE(report.fields.value(QStringLiteral("action")), QStringLiteral("ref.action"));
    QCOMPARE(report.fields.value(QStringLiteral("status")), QStringLiteral("finishedByServer"));
    QCOMPARE(report.fields.value(QStringLiteral("count")), QStringLiteral("1"));
}

void ToviIpcClientTest::serverThatNeverReadsEndsEveryCall()
{
    SilentServer silent;
    QVERIFY(silent.isListening());
    ToviIpcClient client;
    QTRY_VERIFY(privateOf(client)->isConnected());
    ToviClientMgr *mgr = ToviClientMgr::instance();
    mgr->connectIpcClient(&client);
    QSignalSpy down(&client, &ToviIpcClient::disConnected);
    ResultCollector c;
    QStringList ids;
    // Calls of 1 MiB: 16 MiB may wait, besides what the kernel holds; the calls after that end
    // at once, and the connection stays.
    const QVariantMap args{{QStringLiteral("text"), QString(1024 * 1024, QLatin1Char('t'))}};
    for (int i = 0; i < 40; ++i) {
        const QString id = QStringLiteral("silent-%1").arg(i);
        mgr->insertAsyncCallback(id, &c, QStringLiteral("onResult"), 0);
        tovi::ToviIpcArg arg;
        arg.argMap = args;
        ids.append(client.asynCall(QStringLiteral("copilotIpcCall"), Q_ARG(tovi::ToviIpcArg, arg), id));
        QCoreApplication::processEvents();
    }
    QTRY_VERIFY(c.count() >= 20);
    QCOMPARE(down.count(), 0);
    QVERIFY(channelOf(client)->good());
    // The server goes: every call ends once, state 1 for those that never left, state 2 for those
    // the dead peer held.
    silent.close();
    QTRY_COMPARE(down.count(), 1);
    QTRY_COMPARE(c.count(), ids.size());
    int dropped = 0, notSent = 0;
    for (const QString &id : qAsConst(ids)) {
        QCOMPARE(c.finalCountFor(id), 1);
        const int state = c.entriesFor(id).first().result.state;
        QVERIFY2(state == tovi::StateIpcDisconnected || state == tovi::StateIpcUnconnected, qPrintable(id));
        dropped += state == tovi::StateIpcDisconnected;
        notSent += state == tovi::StateIpcUnconnected;
        QVERIFY(!mgr->hasTask(id));
    }
    QVERIFY(dropped > 0);
    QVERIFY(notSent > 0);
    QCOMPARE(KIPCClientChannelHooks::unsentBytes(channelOf(client).get()), qint64(0));
}

void ToviIpcClientTest::requestLeavesWithinAsynCallOnTheHandlersThread()
{
    HandlerOverPeer f;
    QSignalSpy sent(f.handler.get(), &ToviIpcHandler::requestSent);
    tovi::ToviIpcArg arg;
    arg.action = QStringLiteral("ref.action");
    const QString id = f.handler->asynCall(QStringLiteral("copilotIpcCall"), Q_ARG(tovi::ToviIpcArg, arg), QString());
    // No turn of the event loop since: the request is on the wire already.
    QCOMPARE(sent.count(), 1);
    QCOMPARE(sent.first().at(0).toString(), id);
    const QByteArray bytes = f.peer.drain();
    f.peer.reader.append(bytes.constData(), bytes.size());
    QCOMPARE(f.peer.reader.next(), KFrameReader::FrameReady);
    QCOMPARE(KIPCClientChannelHooks::outstandingReplies(f.channel.get()), 1);
}

void ToviIpcClientTest::requestFromAnotherThreadIsQueued()
{
    HandlerOverPeer f;
    QSignalSpy sent(f.handler.get(), &ToviIpcHandler::requestSent);
    QString id;
    std::unique_ptr<QThread> caller(QThread::create([&f, &id] {
        tovi::ToviIpcArg arg;
        arg.action = QStringLiteral("ref.action");
        id = f.handler->asynCall(QStringLiteral("copilotIpcCall"), Q_ARG(tovi::ToviIpcArg, arg), QString());
    }));
    caller->start();
    QVERIFY(caller->wait(5000));
    // The channel belongs to this thread: the request leaves from its event loop, not the caller's.
    QVERIFY(!id.isEmpty());
    QCOMPARE(sent.count(), 0);
    QVERIFY(f.peer.drain().isEmpty());
    QTRY_COMPARE(sent.count(), 1);
    QCOMPARE(sent.first().at(0).toString(), id);
    QByteArray request;
    QVERIFY(f.peer.readFrame(&request));
}

void ToviIpcClientTest::resultOfARequestEndedAtOnceFollowsAsynCall()
{
    // Without a callback client the channel is never usable: the request ends at once, state 1.
    ToviClientMgr::instance();
    ToviIpcHandler handler(nullptr, nullptr);
    QSignalSpy results(&handler, &ToviIpcHandler::resultReceived);
    tovi::ToviIpcArg arg;
    arg.action = QStringLiteral("ref.action");
    const QString id = handler.asynCall(QStringLiteral("copilotIpcCall"), Q_ARG(tovi::ToviIpcArg, arg), QString());
    QVERIFY(!id.isEmpty());
    // Whoever made the call learns its identifier before any result of it.
    QCOMPARE(results.count(), 0);
    QTRY_COMPARE(results.count(), 1);
    QCOMPARE(results.first().at(0).toString(), id);
    QCOMPARE(results.first().at(1).value<tovi::ToviIpcResult>().state, 1);
}

TOVI_TEST_MAIN(ToviIpcClientTest)
#include "toviipcclienttest.moc"
