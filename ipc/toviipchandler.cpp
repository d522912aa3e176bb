// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "toviipchandler.h"

#include "tovigenericargument.h"

#include "tovicallcheck.h"
#include "toviclientutil.h"
#include "tovilog.h"
#include "tovireplyreader.h"
#include "tovireport.h"
#include "tovitaskid.h"
#include "tovithriftconvert.h"
#include "tovitrace.h"

#include "ToviServices.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QMetaObject>
#include <QThread>

#include <thrift/TApplicationException.h>
#include <thrift/async/TAsyncChannel.h>
#include <thrift/protocol/TCompactProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include <exception>
#include <functional>
#include <new>

using apache::thrift::TApplicationException;
using lumo::toviipc::CopilotIpcArg;
using lumo::toviipc::CopilotIpcResult;
using lumo::toviipc::ToviServicesCobClient;

namespace {
/// The final result of a call the server answered with an exception: a failure on the server's
/// side (never one of the library's connection states, which callers read as "not sent" or
/// "connection lost"), with the server's text beside it.
CopilotIpcResult resultOfException(const TApplicationException &e)
{
    CopilotIpcResult failed;
    switch (e.getType()) {
    case TApplicationException::UNKNOWN_METHOD:
    case TApplicationException::WRONG_METHOD_NAME:
        // The server does not serve the method.
        failed.state = tovi::StateMethodNotFound;
        break;
    case TApplicationException::INVALID_MESSAGE_TYPE:
    case TApplicationException::BAD_SEQUENCE_ID:
    case TApplicationException::PROTOCOL_ERROR:
    case TApplicationException::INVALID_TRANSFORM:
    case TApplicationException::INVALID_PROTOCOL:
    case TApplicationException::UNSUPPORTED_CLIENT_TYPE:
        // The server could not read the request as it was sent.
        failed.state = tovi::StateInvalidParameters;
        break;
    default:
        // The server failed to carry the action out.
        failed.state = tovi::StateInvalidAction;
        break;
    }
    failed.resultMap[std::string("error_detail")] = e.what();
    return failed;
}

/// The final result of a call whose reply could not be decoded: the server answered, the answer
/// is unreadable (the server's data could not be read, as for a result it could not parse).
CopilotIpcResult resultOfUnreadableReply(const std::exception &e)
{
    CopilotIpcResult failed;
    failed.state = tovi::StateJsonException;
    failed.resultMap[std::string("error_detail")] = std::string("the reply could not be read: ") + e.what();
    return failed;
}

/// The final result of a call that never left: state 1 in the error shape, with the members a
/// failed reply of the server would have had ("data" empty) and those given.
tovi::ToviIpcResult notSentResult(QVariantMap resultMap)
{
    resultMap.insert(QStringLiteral("data"), QString());
    return ToviClientUtil::failedResult(tovi::StateIpcUnconnected, std::move(resultMap));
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
    const QString id = tovi::taskIdOrNew(taskId);
    // The slot every request takes. On the handler's own thread it runs at once: a turn of the
    // event loop would only delay the request, and whatever it ends with reaches the caller
    // queued either way (resultReceived goes through the manager's queue). From another thread it
    // is queued as a call of its own: the same hand-over as the call by name below, without
    // resolving the name and both argument types again for each request.
    if (method == QLatin1String("copilotIpcCall")) {
        if (const tovi::ToviIpcArg *request = tovi::ipcArgIn(arg)) {
            if (QThread::currentThread() == thread()) {
                const bool outer = m_sendingInline;
                m_sendingInline = true;
                copilotIpcCall(id, *request);
                m_sendingInline = outer;
                return id;
            }
            QMetaObject::invokeMethod(
                this, [this, id, request = *request]() { copilotIpcCall(id, request); }, Qt::QueuedConnection);
            return id;
        }
    }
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
    const tovi::ToviIpcResult result = notSentResult(QVariantMap());
    TOVI_TRACE("failed", taskId, {"state", result.state}, {"why", QLatin1String("the channel is not connected")});
    TOVI_SDK_INFO("ToviIpcHandler::copilotIpcCall", QStringLiteral("not connected to IPC channel, taskId: %2").arg(taskId));
    publishResult(taskId, result);
}

void ToviIpcHandler::publishNotSent(const QString &taskId, const char *why)
{
    const tovi::ToviIpcResult result = notSentResult(QVariantMap{{QStringLiteral("error_detail"), QString::fromUtf8(why)}});
    TOVI_TRACE("failed", taskId, {"state", result.state}, {"why", QString::fromUtf8(why)});
    TOVI_CLIENT_WARNING("ToviIpcHandler::copilotIpcCall",
                        QStringLiteral("request not sent, taskId: %1: %2").arg(taskId, QString::fromUtf8(why)));
    publishResult(taskId, result);
}

void ToviIpcHandler::copilotIpcCall(QString taskId, tovi::ToviIpcArg arg)
{
    if (!channelUsable()) {
        publishUnconnected(taskId);
        return;
    }

    const QString component = arg.argMap.value(QStringLiteral("ext")).toJsonObject().value(QStringLiteral("component")).toString();

    CopilotIpcArg request;
    request.action = arg.action.toStdString();
    request.argMap = toStdStringMap(arg.argMap);
    request.argMap[std::string("taskId")] = taskId.toStdString();
    request.argMap[std::string("component")] = (component.isEmpty() ? QCoreApplication::applicationName() : component).toStdString();

    try {
        m_client->copilotIpcCall(
            std::bind(&ToviIpcHandler::onCopilotIpcCallDone, QPointer<ToviIpcHandler>(this), taskId, std::placeholders::_1), request);
    } catch (const std::exception &e) {
        // The request never left (longer than a frame may be, or no memory to write it), and
        // the channel holds no place for its reply: it ends now, and nothing counts it as sent.
        publishNotSent(taskId, e.what());
        return;
    } catch (...) {
        publishNotSent(taskId, "unknown failure");
        return;
    }
    TOVI_TRACE("sent", taskId, {"frame_bytes", framedCallBytes(request)});
    // Connected: a request leaves only over a usable channel (checked above).
    ToviReport::reportSend(taskId, arg, QStringLiteral("true"), QStringLiteral("ipc"));
    // Before the event loop runs again: a reply read meanwhile waits in the manager's queue, so
    // the figures are in place before it is counted.
    Q_EMIT requestSent(taskId, arg);
}

void ToviIpcHandler::onCopilotIpcCallDone(QPointer<ToviIpcHandler> handler, const QString &taskId, ToviServicesCobClient *client)
{
    // The handler goes with the IPC client; a reply that outlives it is not delivered.
    if (!handler || !client)
        return;
    // A reply laid out the usual way is read where the channel holds it, without the generated
    // decoder's map and strings; any other goes to that decoder, which says what it makes of it.
    {
        ToviRepliedResult plain;
        if (readPlainReply(client, &plain)) {
            qint64 jsonLength = -1;
            const tovi::ToviIpcResult result = resultFromRepliedResult(plain, &jsonLength);
            handler->publishReply(taskId, result, jsonLength);
            return;
        }
    }
    CopilotIpcResult reply;
    reply.state = 0;
    try {
        client->recv_copilotIpcCall(reply);
    } catch (const TApplicationException &e) {
        TOVI_TRACE("reply", taskId, {"exception", QString::fromLocal8Bit(e.what())});
        // Without its result the reply says nothing about the task, which goes on through the
        // server's pushes; an exception reply is the server's last word on it.
        if (e.getType() != TApplicationException::MISSING_RESULT)
            handler->publishResult(taskId, resultFromIpcResult(resultOfException(e)));
        return;
    } catch (const std::bad_alloc &) {
        // No memory for the reply: what it held is lost, and the call with it. The failure leaves
        // the completion, and the channel ends the connection.
        throw;
    } catch (const std::exception &e) {
        TOVI_TRACE("reply", taskId, {"unreadable", QString::fromLocal8Bit(e.what())});
        // A reply that cannot be decoded (cut short, a required field missing or of another type)
        // is still this call's answer: every frame carries its own length, so the next reply is
        // the next call's as before. It ends this call alone.
        handler->publishResult(taskId, resultFromIpcResult(resultOfUnreadableReply(e)));
        return;
    }
    // Any other failure, here or below (no memory to convert the reply), leaves the completion:
    // the channel then ends the connection, and with it every call.
    qint64 jsonLength = -1;
    const tovi::ToviIpcResult result = resultFromIpcResult(std::move(reply), &jsonLength);
    handler->publishReply(taskId, result, jsonLength);
}

void ToviIpcHandler::publishReply(const QString &taskId, const tovi::ToviIpcResult &result, qint64 jsonLength)
{
    TOVI_TRACE("reply", taskId, {"state", result.state}, {"result", tovitrace::content(result.resultMap)});
    TOVI_SDK_INFO("ToviIpcHandler::onCopilotIpcCallDone",
                  QStringLiteral("taskId: %1, result.state: %2").arg(taskId, QString::number(result.state)));
    publishResult(taskId, result, jsonLength);
}

void ToviIpcHandler::publishResult(const QString &taskId, const tovi::ToviIpcResult &result, qint64 jsonLength)
{
    // A result without a task cannot be told apart from any other: it goes nowhere.
    if (taskId.isEmpty())
        return;
    if (m_sendingInline) {
        // A request that ends while asynCall sends it (the channel unusable, the request refused)
        // ends after asynCall has returned its identifier, as a queued request did.
        QMetaObject::invokeMethod(
            this, [this, taskId, result, jsonLength]() { Q_EMIT resultReceived(taskId, result, jsonLength); }, Qt::QueuedConnection);
        return;
    }
    Q_EMIT resultReceived(taskId, result, jsonLength);
}
