// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "toviipcclient.h"
#include "toviipcclient_p.h"

#include "toviipchandler.h"
#include "tovilog.h"
#include "tovipushprocessor.h"
#include "tovitrace.h"

#include <lumolite/kcompactprotocolfactory.h>
#include <lumolite/kipcclientchannel.h>

#include <QMetaObject>

#include <algorithm>
#include <string>

// Keeps one client and channel to the server and retries on a timer while the channel is down.
// Channel events enter through ToviChannelNotifyHandler, change the private object's state and
// leave as signals of ToviIpcClient, whose slots and calls forward to the private object or its
// call handler. m_connected, m_retryIndex and the status timer together drive reconnection. The
// client object must exist before the call handler is made, because the handler is given it.
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(lumo::toviipc::CopilotIpcArg)
Q_DECLARE_METATYPE(lumo::toviipc::CopilotIpcResult)

using lumo::toviipc::ToviServicesAsyncProcessor;
using lumo::toviipc::ToviServicesCobClient;

const std::wstring g_toviServerIpcName(L"_TOVI_SERVER_IPC_");

namespace {
// Seconds to wait before the next check, by retry index. From index 10 on the wait stays at 55
// seconds.
const int kReconnectIntervals[] = {0, 1, 1, 2, 3, 5, 8, 13, 21, 34, 55};
// Has to stay the last valid index of the table above (eleven entries, so 10), since the clamp
// relies on it to keep the lookup inside the array.
const int kMaxRetryIndex = 10;
} // namespace

// ---- ToviIpcClientPrivate::ToviChannelNotifyHandler ----

ToviIpcClientPrivate::ToviChannelNotifyHandler::ToviChannelNotifyHandler(ToviIpcClientPrivate *owner)
    : m_owner(owner)
{
}

ToviIpcClientPrivate::ToviChannelNotifyHandler::~ToviChannelNotifyHandler() = default;

// The channel shares ownership of this handler and so can keep it beyond the private object. The
// QPointer is null by then, and the event is dropped.
void ToviIpcClientPrivate::ToviChannelNotifyHandler::onConnected()
{
    if (m_owner)
        m_owner->onConnected();
}

void ToviIpcClientPrivate::ToviChannelNotifyHandler::onDisConnected()
{
    if (m_owner)
        m_owner->onDisConnected();
}

void ToviIpcClientPrivate::ToviChannelNotifyHandler::onError(unsigned int code)
{
    if (m_owner)
        m_owner->onError(code);
}

// ---- ToviIpcClientPrivate ----

// The call handler and the status timer are children of the owner: parent and child is their
// only owner, and they go after the private object, which the owner holds.
ToviIpcClientPrivate::ToviIpcClientPrivate(ToviIpcClient *owner)
    : m_notifyHandler(std::make_shared<ToviChannelNotifyHandler>(this))
    , q(owner)
{
    // Comes first because it creates m_client, which the call handler receives on the next line.
    // Its result is not needed: the timer started below checks the channel again either way.
    tryConnectToServer();
    m_callHandler = new ToviIpcHandler(owner, m_client);
    connect(m_callHandler, &ToviIpcHandler::resultReceived, owner, &ToviIpcClient::resultReceived);
    connect(m_callHandler, &ToviIpcHandler::requestSent, owner, &ToviIpcClient::requestSent);
    m_statusTimer = new QTimer(owner);
    m_statusTimer->setObjectName(QStringLiteral("toviIpcStatusTimer"));
    // The reconnection intervals are fixed delays: a coarse timer could fire up to 5 % early.
    m_statusTimer->setTimerType(Qt::PreciseTimer);
    connect(m_statusTimer, &QTimer::timeout, owner, &ToviIpcClient::onCheckConnectStatus);
    // With the initial index 1 the first check comes after 1 second. The index then moves to 2, as
    // reconnect() would have left it.
    m_statusTimer->start(reconnectIntervalSeconds(m_retryIndex) * 1000);
    m_retryIndex = 2;
}

ToviIpcClientPrivate::~ToviIpcClientPrivate() = default;

// Indexes outside the table are clamped: -1 gives 0 seconds, 4 gives 3, and 25 gives 55.
// reconnect() depends on this, as it keeps raising the index.
int ToviIpcClientPrivate::reconnectIntervalSeconds(int retryIndex)
{
    return kReconnectIntervals[std::clamp(retryIndex, 0, kMaxRetryIndex)];
}

void ToviIpcClientPrivate::createClient()
{
    // Reconnecting reuses the same client and channel, so the pointer handed to the call handler
    // stays the current one.
    if (m_client)
        return;
    auto protocolFactory = std::make_shared<KCompactProtocolFactory>();
    auto handler = std::make_shared<ToviIpcClientHandler>(this);
    auto processor = std::make_shared<ToviServicesAsyncProcessor>(handler);
    auto protocolProcessor = std::make_shared<KReusingProtocolProcessor>(processor, protocolFactory);
    // Pushed chat messages are served without the generated processor's layers; the rest by it.
    auto pushProcessor = std::make_shared<ToviPushProcessor>(handler, protocolProcessor, protocolFactory, handler);
    auto channel = std::make_shared<KIPCClientChannel>(m_notifyHandler);
    channel->setServiceProcessor(pushProcessor);
    // The generated client keeps a plain pointer to the factory only while it is constructed.
    m_client = std::make_shared<ToviServicesCobClient>(channel, protocolFactory.get());
}

// The cast holds because createClient() is where m_client is set, always with a KIPCClientChannel.
qint64 ToviIpcClientPrivate::channelPeerUid() const
{
    return m_client ? std::static_pointer_cast<KIPCClientChannel>(m_client->getChannel())->peerUid() : -1;
}

// The result is the channel's state right after the attempt. m_connected is not set here but in
// onConnected(), when the channel reports the connection.
bool ToviIpcClientPrivate::tryConnectToServer()
{
    if (m_connected)
        return true;
    createClient();
    const auto channel = std::static_pointer_cast<KIPCClientChannel>(m_client->getChannel());
    TOVI_SDK_INFO("ToviIpcClientPrivate::tryConnectToServer", QString());
    channel->connectToServer(g_toviServerIpcName, 0);
    return channel->good();
}

void ToviIpcClientPrivate::onConnected()
{
    TOVI_SDK_INFO("ToviIpcClientPrivate::onConnected", QString());
    // A repeated report while connected ends here, so connected() is emitted once per connection.
    if (m_connected)
        return;
    m_connected = true;
    TOVI_TRACE("connection_up", QString(), {"peer_uid", channelPeerUid()});
    m_statusTimer->stop();
    Q_EMIT q->connected();
}

void ToviIpcClientPrivate::onDisConnected()
{
    TOVI_SDK_INFO("ToviIpcClientPrivate::onDisConnected", QString());
    // Still the peer that was connected: the channel learns another only from the next attempt,
    // which this very call starts below.
    TOVI_TRACE("connection_down", QString(), {"peer_uid", channelPeerUid()});
    // Cleared before the signal and before reconnect(), because tryConnectToServer() returns at
    // once while it is true and no new attempt would be made.
    m_connected = false;
    // Restarts the growing waits: reconnect() tries immediately, then the checks follow after 1,
    // 1, 2, 3, 5 seconds and so on while the channel stays down.
    m_retryIndex = 1;
    QPointer<ToviIpcClientPrivate> self(this);
    Q_EMIT q->disConnected();
    // A receiver of disConnected() may have destroyed the client.
    if (self)
        reconnect();
}

void ToviIpcClientPrivate::onError(unsigned int code)
{
    // The cast back to int restores negative codes: -1, passed on as 4294967295, is logged as -1.
    // Nothing is retried from here; that is left to the status timer.
    TOVI_SDK_INFO("ToviIpcClientPrivate::onError", QStringLiteral("LocalSocketError: %1").arg(int(code)));
    TOVI_TRACE("connection_refused", QString(), {"socket_error", int(code)}, {"peer_uid", channelPeerUid()},
               {"expected_peer_uid", qint64(KIPCClientChannel::expectedPeerUid())});
}

void ToviIpcClientPrivate::onCheckConnectStatus()
{
    TOVI_SDK_INFO("ToviIpcClientPrivate::onCheckConnectStatus", QString());
    // A good channel ends the checks; onDisConnected() starts them again through reconnect().
    if (m_client->getChannel()->good()) {
        m_statusTimer->stop();
        return;
    }
    reconnect();
}

void ToviIpcClientPrivate::reconnect()
{
    TOVI_SDK_INFO("ToviIpcClientPrivate::reconnect", QString());
    tryConnectToServer();
    // start() on a running timer restarts it with the new interval. This happens even if the
    // attempt has just succeeded; the next timeout then finds the channel good and stops the
    // timer.
    m_statusTimer->start(reconnectIntervalSeconds(m_retryIndex) * 1000);
    ++m_retryIndex;
}

// The result itself goes out through the signal, while the log line gets just the task identifier
// and the numeric state.
void ToviIpcClientPrivate::callReceiver(const QString &taskId, const tovi::ToviIpcResult &result, qint64 jsonLength)
{
    Q_EMIT q->resultReceived(taskId, result, jsonLength);
    TOVI_SDK_INFO("ToviIpcClientPrivate::callReceiver", QStringLiteral("taskId: %1, data: %2").arg(taskId, QString::number(result.state)));
}

// ---- ToviIpcClient ----

ToviIpcClient::ToviIpcClient(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<ToviIpcClientPrivate>(this))
{
    // Queued connections and by-name lookups need these types registered under the names that
    // signatures spell out, as with "tovi::ToviIpcResult" in resultReceived().
    qRegisterMetaType<QLocalSocket::LocalSocketError>("LocalSocketError");
    qRegisterMetaType<QPointer<QObject>>("QPointer<QObject>");
    qRegisterMetaType<std::string>("std::string");
    qRegisterMetaType<lumo::toviipc::CopilotIpcArg>("lumo::toviipc::CopilotIpcArg");
    qRegisterMetaType<lumo::toviipc::CopilotIpcResult>("lumo::toviipc::CopilotIpcResult");
    qRegisterMetaType<tovi::ToviIpcArg>("tovi::ToviIpcArg");
    qRegisterMetaType<tovi::ToviIpcResult>("tovi::ToviIpcResult");
}

// Defined here, where ToviIpcClientPrivate is complete: the header only declares that class, and
// the unique_ptr needs the full type to delete it.
ToviIpcClient::~ToviIpcClient() = default;

bool ToviIpcClient::tryConnectToServer()
{
    return d->tryConnectToServer();
}

QString ToviIpcClient::asynCall(const QString &method, QGenericArgument arg, const QString &taskId)
{
    // Gone only when a test deleted it.
    if (!d->callHandler())
        return QString();
    return d->callHandler()->asynCall(method, arg, taskId);
}

void ToviIpcClient::onConnected()
{
    d->onConnected();
}

void ToviIpcClient::onDisConnected()
{
    d->onDisConnected();
}

void ToviIpcClient::onCheckConnectStatus()
{
    d->onCheckConnectStatus();
}

void ToviIpcClient::onError(QLocalSocket::LocalSocketError error)
{
    d->onError(unsigned(error));
}
