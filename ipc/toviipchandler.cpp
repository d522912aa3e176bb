#include "toviipchandler.h"

#include "tovicallcheck.h"
#include "tovilog.h"
#include "tovitaskid.h"
#include "tovithriftconvert.h"
#include "tovireport.h"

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

QString ToviIpcHandler::asynCall(const QString &method, QGenericArgument arg, const QString &taskId)
{
    const QString id = taskId.isEmpty() ? tovi::newTaskId() : taskId;
    const QByteArray name = method.toLatin1();
    const bool queued = QMetaObject::invokeMethod(this, name.constData(), Qt::QueuedConnection, Q_ARG(QString, id), arg);
    if (!queued)
        TOVI_SDK_INFO("ToviIpcHandler::asynCall", QStringLiteral("call method: %1 Fail to invoke, taskId: %2").arg(method, taskId));
    return id;
}

QString ToviIpcHandler::methodProblem(const QString &method)
{
    // The arguments asynCall queues.
    return tovi::methodProblem(staticMetaObject, method, "(QString,tovi::ToviIpcArg)");
}

bool ToviIpcHandler::channelUsable() const
{
    if (!m_client)
        return false;
    const std::shared_ptr<apache::thrift::async::TAsyncChannel> channel = m_client->getChannel();
    return channel && channel->good();
}

void ToviIpcHandler::publishUnconnected(const QString &taskId)
{
    CopilotIpcResult unconnected;
    unconnected.state = tovi::StateIpcUnconnected;
    const tovi::ToviIpcResult result = resultFromIpcResult(unconnected);
    TOVI_SDK_INFO("ToviIpcHandler::copilotIpcCall", QStringLiteral("not connected to IPC channel, taskId: %2").arg(taskId));
    publishResult(taskId, result);
}

void ToviIpcHandler::copilotIpcCall(QString taskId, tovi::ToviIpcArg arg)
{
    if (!channelUsable()) {
        publishUnconnected(taskId);
        return;
    }

    ToviReport::reportSend(taskId, arg, channelUsable() ? QStringLiteral("true") : QStringLiteral("false"), QStringLiteral("ipc"));

    // Before the request leaves: its first reply may be read inside the write below.
    Q_EMIT requestSent(taskId, arg);

    const QString component = arg.argMap.value(QStringLiteral("ext")).toJsonObject().value(QStringLiteral("component")).toString();

    CopilotIpcArg request;
    request.action = toUtf8(arg.action);
    request.argMap = toStdStringMap(arg.argMap);
    request.argMap[std::string("taskId")] = toUtf8(taskId);
    request.argMap[std::string("component")] = toUtf8(component.isEmpty() ? QCoreApplication::applicationName() : component);

    try {
        m_client->copilotIpcCall(
            std::bind(&ToviIpcHandler::onCopilotIpcCallDone, QPointer<ToviIpcHandler>(this), taskId, std::placeholders::_1), request);
    } catch (const std::exception &) {
        // Writing the request failed (out of memory): it never left, so say so.
        publishUnconnected(taskId);
    } catch (...) {
        publishUnconnected(taskId);
    }
}

void ToviIpcHandler::onCopilotIpcCallDone(QPointer<ToviIpcHandler> handler, const QString &taskId, ToviServicesCobClient *client)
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
        handler->publishResult(taskId, result);
    } catch (const std::exception &) {
        // A transport or protocol error, an exception reply or a reply without result: the
        // task gets nothing from this reply (std::bad_alloc included).
    } catch (...) {
    }
}

void ToviIpcHandler::publishResult(const QString &taskId, const tovi::ToviIpcResult &result)
{
    // A result without a task cannot be told apart from any other: it goes nowhere.
    if (taskId.isEmpty())
        return;
    Q_EMIT resultReceived(taskId, result);
}
