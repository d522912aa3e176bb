// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "tovisessionnotify.h"

#include "kchannelcob.h"
#include "toviclientmgr.h"
#include "tovidelivery.h"
#include "tovigenericargument.h"
#include "tovilog.h"
#include "tovitrace.h"

namespace {
// Sends chat requests through the client manager and brings their results back to whoever asked,
// letting the session manager step in both ways. asyncCall and request either send at once or
// leave the request with the manager, which later hands it back through onSessionRequest or
// answers it through onSessionResponse. Results arrive at onCopilotResponse, or at
// onCreateSessionResponse for creations the manager asked for. m_callbacks ties a task identifier
// to its receiver and request, and m_requestCallbacks holds the callables, so a result without a
// record is dropped.
const QString kOnCopilotResponse = QStringLiteral("onCopilotResponse");
const QString kOnCreateSessionResponse = QStringLiteral("onCreateSessionResponse");
const QString kCopilotIpcCall = QStringLiteral("copilotIpcCall");

QString dataText(const tovi::ToviIpcResult &result)
{
    return result.resultMap.value(QStringLiteral("data")).toString();
}
} // namespace

ToviSessionNotify::ToviSessionNotify() = default;

ToviSessionNotify::~ToviSessionNotify()
{
    TOVI_SDK_INFO("ToviSessionNotify::~ToviSessionNotify", QString());
}

void ToviSessionNotify::ensureSessionManager()
{
    if (m_sessionManager)
        return;
    m_sessionManager = new KSessionManager(this);
    KSessionManager *manager = m_sessionManager;
    // Queued, so these slots run from the event loop and not inside handlerSessionRequest. The
    // caller then has its task identifier, and request() has stored its records, before a result
    // for them can arrive.
    connect(manager, &KSessionManager::sigCreateSession, this, &ToviSessionNotify::onCreateSession, Qt::QueuedConnection);
    connect(manager, &KSessionManager::sigSessionResponse, this, &ToviSessionNotify::onSessionResponse, Qt::QueuedConnection);
    connect(manager, &KSessionManager::sigSessionRequest, this, &ToviSessionNotify::onSessionRequest, Qt::QueuedConnection);
}

tovi::ISessionManager *ToviSessionNotify::sessionManager()
{
    return m_sessionManager;
}

QString ToviSessionNotify::send(const tovi::ToviIpcArg &request, const QString &ipcMethod, const QString &slot, const QString &taskId)
{
    return tovichannel::sendToClientMgr(this, QLatin1String("session"), taskId, request, slot, ipcMethod);
}

void ToviSessionNotify::logCall(const char *function, const QString &action, const QString &taskId) const
{
    TOVI_SDK_INFO(function, QStringLiteral("this: %1, action: %2, taskId: %3").arg(QString::number(quintptr(this)), action, taskId));
}

QString ToviSessionNotify::asyncCall(const QString &method, QGenericArgument arg, QObject *hostObj, const QString &callbackMethod)
{
    // The caller's receiver is checked here: the client manager only ever sees this channel.
    const QString problem = ToviClientMgr::callProblem(method, arg, hostObj, callbackMethod);
    if (!problem.isEmpty()) {
        tovichannel::refuseCall("ToviSessionNotify::asyncCall", QLatin1String("session"), QString(), problem);
        return QString();
    }
    // Reached just when callProblem had no objection; the dereference below relies on that.
    const tovi::ToviIpcArg *given = tovi::ipcArgIn(arg);
    // The session identifier goes into a copy: the caller's record may well be const.
    tovi::ToviIpcArg request = *given;
    QString taskId;

    if (KSessionManager::isSessionRelatedRequest(request)) {
        ensureSessionManager();
        // A creation request is never held back: the manager keeps its arguments and it goes out
        // below like an ordinary call.
        if (KSessionManager::isCreateSessionRequest(request)) {
            m_sessionManager->setCreateSessionArg(request);
        } else if (!m_sessionManager->handlerSessionRequest(request, taskId, hostObj, callbackMethod)) {
            // Held back (recorded when it goes out) or failed (the failure comes queued).
            TOVI_TRACE_CALL(taskId, QLatin1String("session"), Q_ARG(tovi::ToviIpcArg, request));
            TOVI_TRACE("routed", taskId, {"route", QLatin1String("held_by_session")});
            logCall("ToviSessionNotify::asyncCall", request.action, taskId);
            // No record is made here. onSessionRequest makes one when the request goes out, and a
            // failure goes straight to hostObj through onSessionResponse.
            return taskId;
        }
    }

    // taskId is still empty here unless the session manager filled it in.
    taskId = send(request, method, kOnCopilotResponse, taskId);
    // The temporary identifier stays empty because the caller gets the same one the request was
    // sent under. The request is kept as well, since the session manager wants it again with each
    // result.
    if (!taskId.isEmpty())
        m_callbacks.insert(taskId, KSessionCob{hostObj, callbackMethod, request.action, QString(), request});
    logCall("ToviSessionNotify::asyncCall", request.action, taskId);
    return taskId;
}

QString ToviSessionNotify::request(const tovi::ToviIpcArg &arg, const RequestCallback &callback)
{
    tovi::ToviIpcArg request = arg;
    QString taskId;
    bool sendNow = true;

    if (KSessionManager::isSessionRelatedRequest(request)) {
        ensureSessionManager();
        if (KSessionManager::isCreateSessionRequest(request))
            m_sessionManager->setCreateSessionArg(request);
        else
            sendNow = m_sessionManager->handlerSessionRequest(request, taskId, this, kOnCopilotResponse);
    }

    if (sendNow)
        taskId = send(request, kCopilotIpcCall, kOnCopilotResponse, taskId);
    // Held-back and failed requests come back to this channel too, under this identifier.
    if (!taskId.isEmpty()) {
        // The null host is intended: results of this record are delivered through
        // m_requestCallbacks.
        m_callbacks.insert(taskId, KSessionCob{nullptr, QString(), request.action, QString(), request});
        m_requestCallbacks.insert(taskId, callback);
    }
    logCall("ToviSessionNotify::request", request.action, taskId);
    return taskId;
}

const KSessionCob *ToviSessionNotify::checkHasCallback(const QString &taskId, const char *function) const
{
    const auto it = m_callbacks.constFind(taskId);
    if (it == m_callbacks.constEnd()) {
        TOVI_SDK_INFO(function, QStringLiteral("checkHasCallback error, taskId: %1").arg(taskId));
        return nullptr;
    }
    return &it.value();
}

void ToviSessionNotify::onCopilotResponse(QString taskId, tovi::ToviIpcResult result)
{
    const KSessionCob *found = checkHasCallback(taskId, "ToviSessionNotify::onCopilotResponse");
    if (!found)
        return;
    // A copy, because found points into m_callbacks, which can change while the manager or the
    // receiver runs.
    const KSessionCob cob = *found;
    // False means the result must not reach the caller now; the records stay in place for what
    // follows.
    if (m_sessionManager && !m_sessionManager->handlerSessionResponse(taskId, result, cob.arg)) {
        TOVI_SDK_INFO("ToviSessionNotify::onCopilotResponse", QStringLiteral("handlerSessionResponse, taskId: %1").arg(taskId));
        return;
    }

    // If the caller was given "A" and the request went out later as "B", the record of "B" has
    // tempTaskId "A": the result arrives as "B" and is delivered as "A".
    const QString key = cob.tempTaskId.isEmpty() ? taskId : cob.tempTaskId;
    bool done = false;
    // Looked up before the host is tried: for a held-back request() call the host in the record of
    // "B" is this channel, and delivering there would only lead back into this slot.
    const RequestCallback callback = m_requestCallbacks.value(key);
    if (callback) {
        // The callable may destroy this channel (DestroyCopilotChannel on the last result): it
        // runs on a copy, and nothing of the channel is touched once it is gone.
        const QPointer<ToviSessionNotify> self(this);
        done = callback(key, result);
        TOVI_SDK_INFO("ToviSessionNotify::onCopilotResponse",
                      QStringLiteral("taskId: %1, tempTaskId: %2, data: %3").arg(taskId, cob.tempTaskId, dataText(result)));
        if (!self)
            return;
        if (done)
            TOVI_SDK_INFO("ToviSessionNotify::onCopilotResponse", QStringLiteral("callback is done, taskId: %1").arg(key));
    } else if (cob.hostObj) {
        TOVI_SDK_INFO("ToviSessionNotify::onCopilotResponse",
                      QStringLiteral("taskId: %1, tempTaskId: %2, data: %3").arg(taskId, cob.tempTaskId, dataText(result)));
        if (!tovi::deliverResult(cob.hostObj.data(), cob.callbackMethod, key, result))
            tovi::logDeliveryRefused("ToviSessionNotify::onCopilotResponse", cob.callbackMethod, taskId);
    } else {
        TOVI_TRACE_DROPPED(key, cob.callbackMethod);
        TOVI_SDK_INFO("ToviSessionNotify::onCopilotResponse", QStringLiteral("cob.hostObj is nullptr, taskId: %1").arg(taskId));
    }

    // A callable can end the task early by returning true; otherwise the final result does. A
    // request() call that was held back has records under both identifiers, so both are removed,
    // and the callable goes under the caller's.
    if (done || result.resultMap.value(QStringLiteral("msg_finished")).toBool()) {
        m_callbacks.remove(taskId);
        if (!cob.tempTaskId.isEmpty())
            m_callbacks.remove(cob.tempTaskId);
        m_requestCallbacks.remove(key);
    }
}

void ToviSessionNotify::onCreateSessionResponse(QString taskId, tovi::ToviIpcResult result)
{
    const KSessionCob *found = checkHasCallback(taskId, "ToviSessionNotify::onCreateSessionResponse");
    if (!found)
        return;
    // Copied for the same reason as in onCopilotResponse: the manager's work may alter the map
    // behind found.
    const tovi::ToviIpcArg request = found->arg;
    // The result goes to the session manager and to no caller; what remains here is dropping the
    // record after the final one.
    if (m_sessionManager && !m_sessionManager->handlerSessionResponse(taskId, result, request)) {
        TOVI_SDK_INFO("ToviSessionNotify::onCreateSessionResponse", QStringLiteral("handlerSessionResponse, taskId: %1").arg(taskId));
        return;
    }
    if (result.resultMap.value(QStringLiteral("msg_finished")).toBool())
        m_callbacks.remove(taskId);
}

void ToviSessionNotify::onCreateSession(tovi::ToviIpcArg request)
{
    // The separate slot keeps the results of this creation away from onCopilotResponse and so from
    // callers.
    const QString taskId = send(request, kCopilotIpcCall, kOnCreateSessionResponse, QString());
    if (!taskId.isEmpty())
        m_callbacks.insert(taskId, KSessionCob{this, kOnCreateSessionResponse, request.action, QString(), request});
    TOVI_SDK_INFO("ToviSessionNotify::onCreateSession", QStringLiteral("action: %1, taskId: %2").arg(request.action, taskId));
}

void ToviSessionNotify::onSessionRequest(QMap<QString, KSessionManager::KSessionRelatedRequestContext> requests)
{
    for (auto it = requests.begin(); it != requests.end(); ++it) {
        tovi::ToviIpcArg &request = it->arg;
        if (m_sessionManager)
            m_sessionManager->insertSessionId(request);
        // An empty task identifier is passed, so the request goes out under the one send returns;
        // it.key(), which the caller holds, goes into the record as the temporary one.
        const QString taskId = send(request, kCopilotIpcCall, kOnCopilotResponse, QString());
        if (!taskId.isEmpty())
            m_callbacks.insert(taskId, KSessionCob{it->hostObj, it->callbackMethod, request.action, it.key(), request});
        TOVI_SDK_INFO("ToviSessionNotify::onSessionRequest",
                      QStringLiteral("action: %1, taskId: %2, originalTaskId: %3").arg(request.action, it.key(), taskId));
    }
}

void ToviSessionNotify::onSessionResponse(QMap<QString, KSessionManager::KSessionRelatedResponseContext> responses)
{
    for (auto it = responses.constBegin(); it != responses.constEnd(); ++it) {
        // A missing receiver ends just its own entry; the remaining responses are still delivered.
        if (!it->hostObj) {
            TOVI_TRACE_DROPPED(it.key(), it->callbackMethod);
            continue;
        }
        TOVI_SDK_INFO("ToviSessionNotify::onSessionResponse", QStringLiteral("taskId: %1").arg(it.key()));
        // For a request() call the host is this channel, so the result enters onCopilotResponse
        // under the caller's identifier and reaches the callable there.
        if (!tovi::deliverResult(it->hostObj.data(), it->callbackMethod, it.key(), it->result))
            tovi::logDeliveryRefused("ToviSessionNotify::onSessionResponse", it->callbackMethod, it.key());
    }
}
