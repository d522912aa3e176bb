#include "toviipchandler.h"

#include "tovicallcheck.h"
#include "tovilog.h"
#include "tovitaskid.h"
#include "tovitrace.h"
#include "tovithriftconvert.h"
#include "tovireport.h"

#include "ToviServices.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QMetaObject>

#include <thrift/async/TAsyncChannel.h>
#include <thrift/protocol/TCompactProtocol.h>
#include <thrift/transport/TBufferTransports.h>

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
/// The bytes the request takes on the wire, frame header included, for the trace: the callback
/// client writes every call with sequence number 0, so writing it again gives the same size.
qint64 framedCallBytes(const CopilotIpcArg &request)
{
    using namespace apache::thrift::protocol;
    auto buffer = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
    TCompactProtocolT<apache::thrift::transport::TMemoryBuffer> out(buffer);
    lumo::toviipc::ToviServices_copilotIpcCall_pargs args;
    args.arg = &request;
    out.writeMessageBegin("copilotIpcCall", T_CALL, 0);
    args.write(&out);
    out.writeMessageEnd();
    return qint64(buffer->available_read()) + 4;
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
    TOVI_TRACE("failed", taskId, {"state", unconnected.state}, {"why", QLatin1String("the channel is not connected")});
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
        TOVI_TRACE("sent", taskId, {"frame_bytes", framedCallBytes(request)});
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
        TOVI_TRACE("reply", taskId, {"state", result.state}, {"result", tovitrace::content(result.resultMap)});
        TOVI_SDK_INFO("ToviIpcHandler::onCopilotIpcCallDone",
                      QStringLiteral("taskId: %1, result.state: %2").arg(taskId, QString::number(result.state)));
        handler->publishResult(taskId, result);
    } catch (const std::exception &e) {
        // A transport or protocol error, an exception reply or a reply without result: the
        // task gets nothing from this reply (std::bad_alloc included).
        TOVI_TRACE("reply", taskId, {"unreadable", QString::fromLocal8Bit(e.what())});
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
