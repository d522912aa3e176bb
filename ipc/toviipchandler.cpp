#include "toviipchandler.h"

#include "client/toviclientmgr.h"
#include "client/tovilog.h"
#include "client/tovitaskid.h"
#include "ipc/tovithriftconvert.h"
#include "report/tovireport.h"

#include "ToviServices.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QMetaObject>

#include <thrift/TApplicationException.h>
#include <thrift/async/TAsyncChannel.h>
#include <thrift/protocol/TProtocolException.h>

#include <exception>
#include <functional>

using apache::thrift::TApplicationException;
using apache::thrift::protocol::TProtocolException;
using lumo::toviipc::CopilotIpcArg;
using lumo::toviipc::CopilotIpcResult;
using lumo::toviipc::ToviServicesCobClient;

namespace {
inline std::string toUtf8(const QString &s)
{
    const QByteArray bytes = s.toUtf8();
    return std::string(bytes.constData(), size_t(bytes.size()));
}

/// The generated readers throw this, without a text of their own, when a struct lacks a
/// required field; every other protocol failure says what went wrong.
bool isAbsentRequiredField(const TProtocolException &e)
{
    static const std::string absent = TProtocolException(TProtocolException::INVALID_DATA).what();
    return e.getType() == TProtocolException::INVALID_DATA && absent == e.what();
}

/// The final result of a call the server answered with an exception: the server's own failure,
/// worded as the state it stands for, with the server's text beside it.
CopilotIpcResult resultOfException(const TApplicationException &e)
{
    CopilotIpcResult failed;
    switch (e.getType()) {
    case TApplicationException::UNKNOWN_METHOD:
    case TApplicationException::WRONG_METHOD_NAME:
        failed.state = tovi::StateMethodNotFound;
        break;
    default:
        failed.state = tovi::StateIpcDisconnected;
        break;
    }
    failed.resultMap[std::string("error_detail")] = e.what();
    return failed;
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

void ToviIpcHandler::publishNotSent(const QPointer<QObject> &receiver, const QString &method, const QString &taskId, const char *why)
{
    CopilotIpcResult notSent;
    notSent.state = tovi::StateIpcUnconnected;
    notSent.resultMap[std::string("error_detail")] = why;
    const tovi::ToviIpcResult result = resultFromIpcResult(notSent);
    TOVI_CLIENT_WARNING("ToviIpcHandler::copilotIpcCall",
                        QStringLiteral("request not sent, taskId: %1: %2").arg(taskId, QString::fromUtf8(why)));
    onPublishResult(receiver, method, taskId, Q_ARG(tovi::ToviIpcResult, result));
}

void ToviIpcHandler::copilotIpcCall(QString taskId, QPointer<QObject> receiver, QString method, tovi::ToviIpcArg arg)
{
    if (!channelUsable()) {
        publishUnconnected(receiver, method, taskId);
        return;
    }

    const QString connectionState = channelUsable() ? QStringLiteral("true") : QStringLiteral("false");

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

    CopilotIpcArg request;
    request.action = toUtf8(arg.action);
    request.argMap = toStdStringMap(arg.argMap);
    request.argMap[std::string("taskId")] = toUtf8(taskId);
    request.argMap[std::string("component")] = toUtf8(component.isEmpty() ? QCoreApplication::applicationName() : component);

    try {
        m_client->copilotIpcCall(std::bind(&ToviIpcHandler::onCopilotIpcCallDone, QPointer<ToviIpcHandler>(this), taskId, receiver, method,
                                           std::placeholders::_1),
                                 request);
    } catch (const std::exception &e) {
        // The request never left (longer than a frame may be, or no memory to write it), and
        // the channel holds no place for its reply: it ends now, and nothing counts it as sent.
        publishNotSent(receiver, method, taskId, e.what());
        return;
    } catch (...) {
        publishNotSent(receiver, method, taskId, "unknown failure");
        return;
    }
    ToviReport::reportSend(taskId, arg, connectionState, QStringLiteral("ipc"));
    ToviClientMgr::instance()->setRequestStatistics(taskId, stats);
}

void ToviIpcHandler::onCopilotIpcCallDone(QPointer<ToviIpcHandler> handler, const QString &taskId, const QPointer<QObject> &receiver,
                                          const QString &method, ToviServicesCobClient *client)
{
    // The handler goes with the IPC client; a reply that outlives it is not delivered.
    if (!handler || !client)
        return;
    CopilotIpcResult reply;
    reply.state = 0;
    try {
        client->recv_copilotIpcCall(reply);
    } catch (const TApplicationException &e) {
        // Without its result the reply says nothing about the task, which goes on through the
        // server's pushes; an exception reply is the server's last word on it.
        if (e.getType() != TApplicationException::MISSING_RESULT)
            handler->onPublishResult(receiver, method, taskId, Q_ARG(tovi::ToviIpcResult, resultFromIpcResult(resultOfException(e))));
        return;
    } catch (const TProtocolException &e) {
        if (isAbsentRequiredField(e))
            return;
        throw;
    }
    // Any other failure, here or above (a reply that cannot be decoded, no memory for it),
    // leaves the completion: the channel then ends the connection, and with it every call.
    const tovi::ToviIpcResult result = resultFromIpcResult(reply);
    TOVI_SDK_INFO("ToviIpcHandler::onCopilotIpcCallDone",
                  QStringLiteral("taskId: %1, result.state: %2").arg(taskId, QString::number(result.state)));
    handler->onPublishResult(receiver, method, taskId, Q_ARG(tovi::ToviIpcResult, result));
}

void ToviIpcHandler::onPublishResult(QPointer<QObject> receiver, QString method, QString taskId, QGenericArgument result)
{
    if (taskId.isEmpty() || method.isEmpty() || !receiver)
        return;
    const QByteArray name = method.toLatin1();
    if (!QMetaObject::invokeMethod(receiver.data(), name.constData(), Qt::QueuedConnection, Q_ARG(QString, taskId), result))
        TOVI_SDK_INFO("ToviIpcHandler::onPublishResult", QStringLiteral("call method: %1 Fail to invoke, taskId: %2").arg(method, taskId));
}
