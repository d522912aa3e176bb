// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// The call trace as the library writes it on the way of real calls, against the reference server:
// connections (with the user the server runs as), the session's expiry and renewal, calls
// refused at once and results whose receiver is gone.

#include "toviipcclient.h"
#include "toviipcclient_p.h"
#include "tovisessionnotify.h"
#include "tovitrace.h"

#include "refserverprocess.h"
#include "resultcollector.h"
#include "sessiontestsupport.h"
#include "tovitestmain.h"

#include <lumolite/kcloudsvrproxy.h>
#include <lumolite/kcoreapplication.h>
#include <lumolite/kipcclientchannel.h>
#include <lumolite/kipcclientchannel_p.h>
#include <toviclient/toviclient.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <QTimer>
#include <algorithm>

#ifdef Q_OS_WIN
#include <lumolite/kipcendpoint.h>
#else
#include <unistd.h>
#endif

using namespace sessiontest;

namespace {

constexpr int kResultTimeoutMs = 10000;
const QString kIpcMethod = QStringLiteral("copilotIpcCall");
const QString kSlot = QStringLiteral("onResult");

/// The trace of one test function, in a file of its own.
class TraceFile
{
public:
    bool start() { return m_dir.isValid() && tovitrace::start(m_dir.filePath(QStringLiteral("trace.jsonl")), false); }

    /// Every event written so far, in order.
    QList<QJsonObject> events() const
    {
        tovitrace::flush();
        QList<QJsonObject> out;
        QFile file(m_dir.filePath(QStringLiteral("trace.jsonl")));
        if (!file.open(QIODevice::ReadOnly))
            return out;
        while (!file.atEnd())
            out << QJsonDocument::fromJson(file.readLine()).object();
        return out;
    }

    /// The events of that name, and of that task unless taskId is null.
    QList<QJsonObject> named(const QString &event, const QString &taskId = QString()) const
    {
        QList<QJsonObject> out;
        for (const QJsonObject &e : events()) {
            if (e.value(QLatin1String("event")).toString() == event &&
                (taskId.isNull() || e.value(QLatin1String("task")).toString() == taskId))
                out << e;
        }
        return out;
    }

    /// Where the first event of that name is in the trace; -1 when it is not.
    int indexOf(const QString &event) const
    {
        const QList<QJsonObject> all = events();
        for (int i = 0; i < all.size(); ++i) {
            if (all.at(i).value(QLatin1String("event")).toString() == event)
                return i;
        }
        return -1;
    }

private:
    QTemporaryDir m_dir;
};

QString text(const QJsonObject &event, const char *key)
{
    return event.value(QLatin1String(key)).toString();
}

qint64 number(const QJsonObject &event, const char *key)
{
    return qint64(event.value(QLatin1String(key)).toDouble(-2));
}

/// Sets the endpoint variable (XDG_RUNTIME_DIR, TOVI_IPC_ENDPOINT on Windows) for the life of the object.
class RuntimeDirOverride
{
public:
    explicit RuntimeDirOverride(const QByteArray &dir)
        : m_saved(qgetenv(RefServerProcess::endpointVariable().constData()))
    {
        qputenv(RefServerProcess::endpointVariable().constData(), dir);
    }
    ~RuntimeDirOverride() { qputenv(RefServerProcess::endpointVariable().constData(), m_saved); }

private:
    QByteArray m_saved;
};

} // namespace

class ToviTraceEventsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void connectionEventsNameThePeer_data();
    void connectionEventsNameThePeer();
    void sessionExpiredAndRenewed_data();
    void sessionExpiredAndRenewed();
    void callRefusedAtOnce_data();
    void callRefusedAtOnce();
    void resultsOfAGoneReceiverDropped_data();
    void resultsOfAGoneReceiverDropped();

private:
    /// Creates the session of the channel; its identifier, empty when that failed.
    QString openSession(tovi::ICopilotSessionNotify *channel, const tovi::ToviIpcArg &create);

    RefServerProcess m_server;
    TraceFile *m_trace = nullptr;
};

void ToviTraceEventsTest::initTestCase()
{
    // Every chat is answered with a reply and three pushed messages.
    RefServerProcess::Options options;
    options.settings = QStringList{QStringLiteral("session_chunks=3")};
    QVERIFY2(m_server.start(options), qPrintable(m_server.errorString()));
    m_server.exportEndpoint();
    // The test owns the one server: never start a detached one.
    KCoreApplication::instance()->cloudSvrProxy()->setServerProgram(QStringLiteral("/nonexistent/tovi-server"));
}

void ToviTraceEventsTest::init()
{
    m_trace = new TraceFile;
    QVERIFY(m_trace->start());
}

void ToviTraceEventsTest::cleanup()
{
    tovitrace::stop();
    delete m_trace;
    m_trace = nullptr;
}

void ToviTraceEventsTest::connectionEventsNameThePeer_data()
{
    QTest::addColumn<bool>("sameUser");
    QTest::addRow("accepted, then lost") << true;
    QTest::addRow("of another user, refused") << false;
}

void ToviTraceEventsTest::connectionEventsNameThePeer()
{
    QFETCH(bool, sameUser);
    // A server of this test alone: it is killed, and the library's own connection stays.
    RefServerProcess server;
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    const RuntimeDirOverride endpoint(server.endpointValue());
#ifdef Q_OS_WIN
    const qint64 uid = qint64(KIpcEndpoint::currentUid());
#else
    const qint64 uid = qint64(::geteuid());
#endif

    // The library takes the server for one of another user, as if it ran as someone else, until
    // the test is over.
    const uint own = KIPCClientChannel::expectedPeerUid();
    if (!sameUser)
        KIPCClientChannelHooks::setExpectedPeerUid(own + 1);
    const auto restore = qScopeGuard([own] { KIPCClientChannelHooks::setExpectedPeerUid(own); });
    ToviIpcClient client;

    if (sameUser) {
        QSignalSpy up(&client, &ToviIpcClient::connected);
        QSignalSpy down(&client, &ToviIpcClient::disConnected);
        QTRY_COMPARE_WITH_TIMEOUT(up.count(), 1, kResultTimeoutMs);
        server.kill();
        // On a slow machine the client's first attempt to connect again may have failed too
        // before this looks: the first loss is the one of the connection that was up.
        QTRY_VERIFY_WITH_TIMEOUT(down.count() >= 1, kResultTimeoutMs);

        // The trace is the whole process's: the dispatcher's own client may come and go in the
        // meantime (on a slow machine it does), so this client's events are looked for, not
        // counted. They name the server that was connected, by the user it ran as.
        const auto namesThePeer = [uid](const QJsonObject &event) {
            return number(event, "peer_uid") == uid && text(event, "task").isEmpty();
        };
        const QList<QJsonObject> ups = m_trace->named(QStringLiteral("connection_up"));
        const QList<QJsonObject> downs = m_trace->named(QStringLiteral("connection_down"));
        QVERIFY(std::any_of(ups.cbegin(), ups.cend(), namesThePeer));
        QVERIFY(std::any_of(downs.cbegin(), downs.cend(), namesThePeer));
        QVERIFY(m_trace->indexOf(QStringLiteral("connection_up")) < m_trace->indexOf(QStringLiteral("connection_down")));
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(!m_trace->named(QStringLiteral("connection_refused")).isEmpty(), kResultTimeoutMs);
        const QJsonObject refused = m_trace->named(QStringLiteral("connection_refused")).first();
        QCOMPARE(number(refused, "socket_error"), qint64(QLocalSocket::SocketAccessError));
        QCOMPARE(number(refused, "peer_uid"), uid);
        QCOMPARE(number(refused, "expected_peer_uid"), qint64(own) + 1);
        QCOMPARE(text(refused, "task"), QString());
        // Refused before anything was sent: it was never up.
        QVERIFY(m_trace->named(QStringLiteral("connection_up")).isEmpty());
    }
}

QString ToviTraceEventsTest::openSession(tovi::ICopilotSessionNotify *channel, const tovi::ToviIpcArg &create)
{
    ResultCollector receiver;
    const QString id = channel->asyncCall(kIpcMethod, Q_ARG(tovi::ToviIpcArg, create), &receiver, kSlot);
    if (!QTest::qWaitFor([&] { return receiver.finalCountFor(id) == 1; }, kResultTimeoutMs))
        return QString();
    return channel->sessionManager() ? channel->sessionManager()->sessionId() : QString();
}

void ToviTraceEventsTest::sessionExpiredAndRenewed_data()
{
    QTest::addColumn<bool>("v5");
    QTest::addColumn<bool>("byServer");
    QTest::addColumn<QString>("why");
    QTest::addColumn<double>("lifetime");
    // The lifetime as the server gave it: seconds in the classic protocol, milliseconds in v5.
    QTest::addRow("classic, the expiry timer fired") << false << false << QStringLiteral("its lifetime is nearly over") << 3600.0;
    QTest::addRow("v5, the expiry timer fired") << true << false << QStringLiteral("its lifetime is nearly over") << 600000.0;
    QTest::addRow("classic, the server answered 50101") << false << true << QStringLiteral("the server answered 50101") << 3600.0;
}

void ToviTraceEventsTest::sessionExpiredAndRenewed()
{
    QFETCH(bool, v5);
    QFETCH(bool, byServer);
    QFETCH(QString, why);
    QFETCH(double, lifetime);

    tovi::ICopilotSessionNotify *channel = CreateCopilotSessionChannel();
    const auto destroy = qScopeGuard([channel] { DestroyCopilotChannel(channel); });
    const QString first = openSession(channel, v5 ? v5Create() : classicCreate());
    QVERIFY(!first.isEmpty());
    KSessionManager *manager = dynamic_cast<ToviSessionNotify *>(channel)->sessionManagerObject();

    const QList<QJsonObject> created = m_trace->named(QStringLiteral("session_created"));
    QCOMPARE(created.size(), 1);
    QCOMPARE(text(created.first(), "session"), first);
    QCOMPARE(created.first().value(QLatin1String("expire_time")).toDouble(), lifetime);
    QVERIFY(!created.first().contains(QLatin1String("previous")));

    ResultCollector receiver;
    QString chatId;
    if (byServer) {
        // The server finds the session gone when the chat names it.
        tovi::ToviIpcArg refused = chat(QStringLiteral("still there?"), v5);
        refused.argMap.insert(QStringLiteral("ref_session_expired"), first);
        chatId = channel->asyncCall(kIpcMethod, Q_ARG(tovi::ToviIpcArg, refused), &receiver, kSlot);
        QVERIFY(!chatId.isEmpty());
    } else {
        // The timer of an hour (ten minutes in v5) fires now, from the event loop.
        QVERIFY(manager->expireTimer()->isActive());
        manager->expireTimer()->start(0);
    }
    QTRY_VERIFY_WITH_TIMEOUT(manager->sessionState() == KSessionManager::Valid && manager->sessionId() != first, kResultTimeoutMs);
    const QString second = manager->sessionId();

    const QList<QJsonObject> expired = m_trace->named(QStringLiteral("session_expired"));
    QCOMPARE(expired.size(), 1);
    QCOMPARE(text(expired.first(), "session"), first);
    QCOMPARE(text(expired.first(), "why"), why);
    // The server's refusal belongs to the request it refused; the timer's to no task.
    QCOMPARE(text(expired.first(), "task"), chatId);

    const QList<QJsonObject> renewed = m_trace->named(QStringLiteral("session_renewed"));
    QCOMPARE(renewed.size(), 1);
    QCOMPARE(text(renewed.first(), "session"), second);
    QCOMPARE(text(renewed.first(), "previous"), first);
    QCOMPARE(renewed.first().value(QLatin1String("expire_time")).toDouble(), lifetime);
    QCOMPARE(text(renewed.first(), "task"), QString());
    QVERIFY(m_trace->indexOf(QStringLiteral("session_expired")) < m_trace->indexOf(QStringLiteral("session_renewed")));
    QCOMPARE(m_trace->named(QStringLiteral("session_created")).size(), 1);

    if (byServer) {
        // The refused chat went out once more under the new session and was answered there.
        QTRY_COMPARE_WITH_TIMEOUT(receiver.finalCountFor(chatId), 1, kResultTimeoutMs);
        QCOMPARE(receiver.countFor(chatId), 4);
    }
}

void ToviTraceEventsTest::callRefusedAtOnce_data()
{
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("method");
    QTest::addColumn<bool>("recordArgument");
    QTest::addColumn<bool>("withReceiver");
    QTest::addColumn<QString>("slot");
    QTest::addColumn<QString>("why");

    const QString noSlot = QStringLiteral("ResultCollector has no method onAnswer(QString,tovi::ToviIpcResult)");
    QTest::addRow("request: no such slot") << "request" << kIpcMethod << true << true << "onAnswer" << noSlot;
    QTest::addRow("request: a slot of another signature") << "request" << kIpcMethod << true << true << "onWrongSignature"
                                                          << "ResultCollector has no method onWrongSignature(QString,tovi::ToviIpcResult)";
    QTest::addRow("request: no such call") << "request"
                                           << "copilotIpcCal" << true << true << "onResult"
                                           << "ToviIpcHandler has no method copilotIpcCal(QString,tovi::ToviIpcArg)";
    QTest::addRow("request: an argument of another type") << "request" << kIpcMethod << false << true << "onResult"
                                                          << "the argument is a QVariantMap, not a tovi::ToviIpcArg";
    QTest::addRow("session: no such slot") << "session" << kIpcMethod << true << true << "onAnswer" << noSlot;
    QTest::addRow("history: no such slot") << "history"
                                           << "getSessMsgHistory" << false << true << "onAnswer" << noSlot;
    QTest::addRow("instruction: no such slot") << "instruction"
                                               << "instructionCreate" << false << true << "onAnswer" << noSlot;
}

void ToviTraceEventsTest::callRefusedAtOnce()
{
    QFETCH(QString, channel);
    QFETCH(QString, method);
    QFETCH(bool, recordArgument);
    QFETCH(bool, withReceiver);
    QFETCH(QString, slot);
    QFETCH(QString, why);

    tovi::ICopilotNotify *made = nullptr;
    if (channel == QLatin1String("request"))
        made = CreateCopilotRequestChannel();
    else if (channel == QLatin1String("session"))
        made = CreateCopilotSessionChannel();
    else if (channel == QLatin1String("history"))
        made = CreateCopilotMsgHistoryChannel();
    else
        made = CreateInstructionCenterChannel();
    const auto destroy = qScopeGuard([made] { DestroyCopilotChannel(made); });

    ResultCollector receiver;
    tovi::ToviIpcArg record;
    record.action = QStringLiteral("ping");
    const QVariantMap map{{QStringLiteral("data"), QStringLiteral("{}")}};
    const QString id = recordArgument ? made->asyncCall(method, Q_ARG(tovi::ToviIpcArg, record), withReceiver ? &receiver : nullptr, slot)
                                      : made->asyncCall(method, Q_ARG(QVariantMap, map), withReceiver ? &receiver : nullptr, slot);
    QVERIFY(id.isEmpty());

    const QList<QJsonObject> refused = m_trace->named(QStringLiteral("call_refused"));
    QCOMPARE(refused.size(), 1);
    QCOMPARE(text(refused.first(), "channel"), channel);
    QCOMPARE(text(refused.first(), "why"), why);
    QCOMPARE(text(refused.first(), "task"), QString());
    // Nothing began: no call, nothing for the receiver.
    QCOMPARE(m_trace->events().size(), 1);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(receiver.count(), 0);
}

void ToviTraceEventsTest::resultsOfAGoneReceiverDropped_data()
{
    QTest::addColumn<QString>("channel");
    QTest::addColumn<bool>("withSession");
    QTest::addColumn<int>("results");
    // A stream of three results from the server.
    QTest::addRow("request: a streamed answer") << "request" << false << 3;
    // The chat's reply and its three pushed messages.
    QTest::addRow("session: a chat answer") << "session" << true << 4;
    // Failed by the channel itself, queued: there is no session yet.
    QTest::addRow("session: a chat before the session") << "session" << false << 1;
    QTest::addRow("history: a read") << "history" << false << 1;
    QTest::addRow("instruction: a creation") << "instruction" << false << 1;
}

void ToviTraceEventsTest::resultsOfAGoneReceiverDropped()
{
    QFETCH(QString, channel);
    QFETCH(bool, withSession);
    QFETCH(int, results);

    tovi::ICopilotNotify *made = nullptr;
    auto receiver = new ResultCollector;
    QPointer<ResultCollector> alive(receiver);
    QString id;
    if (channel == QLatin1String("request")) {
        made = CreateCopilotRequestChannel();
        tovi::ToviIpcArg stream;
        stream.action = QStringLiteral("demo");
        stream.argMap = QVariantMap{{QStringLiteral("ref_scenario"), QStringLiteral("stream")},
                                    {QStringLiteral("ref_count"), QStringLiteral("3")},
                                    {QStringLiteral("ref_interval_ms"), QStringLiteral("20")}};
        id = made->asyncCall(kIpcMethod, Q_ARG(tovi::ToviIpcArg, stream), receiver, kSlot);
    } else if (channel == QLatin1String("session")) {
        auto *session = CreateCopilotSessionChannel();
        made = session;
        if (withSession)
            QVERIFY(!openSession(session, classicCreate()).isEmpty());
        id = made->asyncCall(kIpcMethod, Q_ARG(tovi::ToviIpcArg, chat(QStringLiteral("hello"))), receiver, kSlot);
    } else {
        const bool history = channel == QLatin1String("history");
        made = history ? CreateCopilotMsgHistoryChannel() : CreateInstructionCenterChannel();
        const QVariantMap args{
            {QStringLiteral("data"),
             history ? QStringLiteral("{\"chat_sess_id\":\"traced\"}") : QStringLiteral("{\"base_info\":{\"name\":\"Traced\"}}")}};
        id = made->asyncCall(history ? QStringLiteral("getSessMsgHistory") : QStringLiteral("instructionCreate"), Q_ARG(QVariantMap, args),
                             receiver, kSlot);
    }
    const auto destroy = qScopeGuard([made] { DestroyCopilotChannel(made); });
    QVERIFY(!id.isEmpty());
    // Gone before the event loop ran again: every result of the call comes after it.
    delete receiver;
    QVERIFY(!alive);

    // The call is traced under the kind of the channel it came through, which the channel says
    // (the message history and the instruction centre hand their calls on queued).
    QTRY_VERIFY(!m_trace->named(QStringLiteral("call"), id).isEmpty());
    QCOMPARE(text(m_trace->named(QStringLiteral("call"), id).first(), "channel"), channel);

    QTRY_COMPARE_WITH_TIMEOUT(m_trace->named(QStringLiteral("dropped"), id).size(), results, kResultTimeoutMs);
    for (const QJsonObject &dropped : m_trace->named(QStringLiteral("dropped"), id)) {
        QCOMPARE(text(dropped, "slot"), kSlot);
        QCOMPARE(text(dropped, "why"), QStringLiteral("the receiver is gone"));
    }
    // None was handed to the host's receiver; the channels' own deliveries are theirs.
    for (const QJsonObject &delivered : m_trace->named(QStringLiteral("delivered"), id))
        QVERIFY2(text(delivered, "receiver") != QLatin1String("ResultCollector"), qPrintable(text(delivered, "receiver")));
}

TOVI_TEST_MAIN(ToviTraceEventsTest)
#include "tovitraceeventstest.moc"
