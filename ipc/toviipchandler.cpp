#include "toviipchandler.h"

#include "client/toviclientmgr.h"
#include "core/tovilog.h"
#include "core/tovitaskid.h"
#include "ipc/tovithriftconvert.h"
#include "report/tovireport.h"

#include "ToviServices.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QMetaObject>

#include <thrift/async/TAsyncChannel.h>

#include <exception>
#include <functional>

using lumo::toviipc::CopilotIpcArg;
using lumo::toviipc::CopilotIpcResult;
using lumo::toviipc::ToviServicesCobClient;

namespace {
inline std::string toUtf8(const QString &s)
{
    const QByteArray bytes = s.toUtf8();
    return std::string(bytes.constData(), size_t(bytes.size()));
}
} // namespace

ToviIpcHandler::ToviIpcHandler(QObject *parent, std::shared_ptr<ToviServicesCobClient> client)
    : QObject(parent)
    , m_client(std::move(client))
{
}

ToviIpcHandler::~ToviIpcHandler() = default;

QString ToviIpcHandler::asynCall(const QString &method, QGenericArgument arg, QObject *receiver, const QString &receiverMethod,
                                 const QString &taskId)
{
    const QString id = taskId.isEmpty() ? tovi::newTaskId() : taskId;
    const QByteArray name = method.toLatin1();
    const bool queued =
        QMetaObject::invokeMethod(this, name.constData(), Qt::QueuedConnection, Q_ARG(QString, id),
                                  Q_ARG(QPointer<QObject>, QPointer<QObject>(receiver)), Q_ARG(QString, receiverMethod), arg);
    if (!queued)
        TOVI_SDK_INFO("ToviIpcHandler::asynCall", QStringLiteral("call method: %1 Fail to invoke, taskId: %2").arg(method, taskId));
    return id;
}

bool ToviIpcHandler::channelUsable() const
{
    if (!m_client)
        return false;
    const std::shared_ptr<apache::thrift::async::TAsyncChannel> channel = m_client->getChannel();
    return channel && channel->good();
}

void ToviIpcHandler::publishUnconnected(const QPointer<QObject> &receiver, const QString &method, const QString &taskId)
{
    CopilotIpcResult unconnected;
    unconnected.state = tovi::StateIpcUnconnected;
    const tovi::ToviIpcResult result = resultFromIpcResult(unconnected);
    TOVI_SDK_INFO("ToviIpcHandler::copilotIpcCall", QStringLiteral("not connected to IPC channel, taskId: %2").arg(taskId));
    onPublishResult(receiver, method, taskId, Q_ARG(tovi::ToviIpcResult, result));
}

void ToviIpcHandler::copilotIpcCall(QString taskId, QPointer<QObject> receiver, QString method, tovi::ToviIpcArg arg)
{
    if (!channelUsable()) {
        publishUnconnected(receiver, method, taskId);
        return;
    }

    ToviReport::reportSend(taskId, arg, channelUsable() ? QStringLiteral("true") : QStringLiteral("false"), QStringLiteral("ipc"));

    RequestStatistics stats;
    stats.action = arg.action;
    const QJsonObject ext = arg.argMap.value(QStringLiteral("ext")).toJsonObject();
    QString component;
    if (!ext.isEmpty()) {
        stats.useHttp = ext.value(QStringLiteral("use_http")).toBool();
        stats.apiPath = ext.value(QStringLiteral("api_path")).toString();
        stats.apiMethod = ext.value(QStringLiteral("api_method")).toString();
        component = ext.value(QStringLiteral("component")).toString();
    }
    ToviClientMgr::instance()->setRequestStatistics(taskId, stats);

    CopilotIpcArg request;
    request.action = toUtf8(arg.action);
    request.argMap = toStdStringMap(arg.argMap);
    request.argMap[std::string("taskId")] = toUtf8(taskId);
    request.argMap[std::string("component")] = toUtf8(component.isEmpty() ? QCoreApplication::applicationName() : component);

    try {
        m_client->copilotIpcCall(std::bind(&ToviIpcHandler::onCopilotIpcCallDone, QPointer<ToviIpcHandler>(this), taskId, receiver, method,
                                           std::placeholders::_1),
                                 request);
    } catch (const std::exception &) {
        // Writing the request failed (out of memory): it never left, so say so.
        publishUnconnected(receiver, method, taskId);
    } catch (...) {
        publishUnconnected(receiver, method, taskId);
    }
}

void ToviIpcHandler::onCopilotIpcCallDone(QPointer<ToviIpcHandler> handler, const QString &taskId, const QPointer<QObject> &receiver,
                                          const QString &method, ToviServicesCobClient *client)
{
    // The handler goes with the IPC client; a reply that outlives it is not delivered.
    if (!handler || !client)
        return;
    try {
        CopilotIpcResult reply;
        reply.state = 0;
        client->recv_copilotIpcCall(reply);
        const tovi::ToviIpcResult result = resultFromIpcResult(reply);
        TOVI_SDK_INFO("ToviIpcHandler::onCopilotIpcCallDone",
                      QStringLiteral("taskId: %1, result.state: %2").arg(taskId, QString::number(result.state)));
        handler->onPublishResult(receiver, method, taskId, Q_ARG(tovi::ToviIpcResult, result));
    } catch (const std::exception &) {
        // A transport or protocol error, an exception reply or a reply without result: the
        // task gets nothing from this reply (std::bad_alloc included).
    } catch (...) {
    }
}

void ToviIpcHandler::onPublishResult(QPointer<QObject> receiver, QString method, QString taskId, QGenericArgument result)
{
    if (taskId.isEmpty() || method.isEmpty() || !receiver)
        return;
    const QByteArray name = method.toLatin1();
    if (!QMetaObject::invokeMethod(receiver.data(), name.constData(), Qt::QueuedConnection, Q_ARG(QString, taskId), result))
        TOVI_SDK_INFO("ToviIpcHandler::onPublishResult", QStringLiteral("call method: %1 Fail to invoke, taskId: %2").arg(method, taskId));
}
