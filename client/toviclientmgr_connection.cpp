// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// The branches of ToviClientMgr::asyncCall that do not simply send over a live connection: the
// in-process server, the connection check, the waiting list and the cloud-service start.

#include "toviclientmgr.h"

#include "kcirroserviceutil.h"
#include "klocalcopilotserver.h"
#include "tovicallcheck.h"
#include "toviclientutil.h"
#include "tovidelivery.h"
#include "tovigenericargument.h"
#include "toviipcclient.h"
#include "toviipchandler.h"
#include "tovilog.h"
#include "tovitaskid.h"
#include "tovitrace.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QMetaObject>
#include <QReadLocker>
#include <QWriteLocker>

#include <algorithm>

namespace {
/// Fails calls that were never sent: each live receiver gets one final result of state 1,
/// "FailedOnIpcUnconnected", with the time it waited. These results bypass onCopilotResponse
/// (no statistics, no report): the calls were never registered there.
void failWaitingCalls(const QMap<QString, ToviClientMgr::PendingCallback> &waiting)
{
    for (auto it = waiting.constBegin(); it != waiting.constEnd(); ++it) {
        if (!it->hostObj) {
            TOVI_TRACE_DROPPED(it.key(), it->callbackMethod);
            TOVI_SDK_INFO("ToviClientMgr::onPenddingCallbackErrorResponse", QStringLiteral("hostObj is nullptr, taskId: %1").arg(it.key()));
            continue;
        }
        tovi::ToviIpcResult r = ToviClientUtil::clientFailure(it.key(), tovi::StateIpcUnconnected);
        r.resultMap.insert(QStringLiteral("duration"), QString::number(it->timer.elapsed()));
        if (!tovi::deliverResult(it->hostObj.data(), it->callbackMethod, it.key(), r))
            tovi::logDeliveryRefused("ToviClientMgr::onPenddingCallbackErrorResponse", it->callbackMethod, it.key());
    }
}
} // namespace

QString ToviClientMgr::callProblem(const QString &ipcMethod, QGenericArgument arg, const QObject *hostObj, const QString &callbackMethod)
{
    // Without an application object there is no event loop to deliver results on.
    if (!QCoreApplication::instance())
        return QStringLiteral("no application object");
    QString problem = ToviIpcHandler::methodProblem(ipcMethod);
    if (!problem.isEmpty())
        return problem;
    if (!tovi::ipcArgIn(arg))
        return QStringLiteral("the argument is a %1, not a tovi::ToviIpcArg").arg(QLatin1String(arg.name() ? arg.name() : "null"));
    return tovi::resultSlotProblem(hostObj, callbackMethod);
}

QString ToviClientMgr::tryLocalService(const QString &ipcMethod, QGenericArgument arg, QObject *hostObj, const QString &callbackMethod,
                                       const QString &taskId)
{
    Q_UNUSED(ipcMethod)
    if (!m_localCopilotServer) {
        m_localCopilotServer = new KLocalCopilotServer(this);
        // As for the IPC client: the figures are in place before the request's first result.
        connect(m_localCopilotServer, &KLocalCopilotServer::requestSent, this, &ToviClientMgr::recordSentRequest, Qt::DirectConnection);
    }
    if (!m_localCopilotServer->ensureLocalService()) {
        TOVI_CLIENT_FIXED_LOG(KxLoggerLite::Warning, "ToviClientMgr::tryLocalService",
                              QStringLiteral("curr proc is not to ensureLocaLService"));
        return QString();
    }
    QString r;
    const bool invoked =
        QMetaObject::invokeMethod(m_localCopilotServer, "asyncCall", Qt::DirectConnection, Q_RETURN_ARG(QString, r), arg,
                                  Q_ARG(QObject *, this), Q_ARG(QString, QStringLiteral("onCopilotResponse")), Q_ARG(QString, taskId));
    if (!invoked) {
        TOVI_SDK_INFO("ToviClientMgr::tryLocalService", QStringLiteral("fail to invoke asyncCall of m_localCopilotServer"));
        return QString();
    }
    if (r.isEmpty()) {
        TOVI_SDK_INFO("ToviClientMgr::tryLocalService", QStringLiteral("fail to request local service"));
        return QString();
    }
    insertAsyncCallback(r, hostObj, callbackMethod, 1);
    TOVI_SDK_INFO("ToviClientMgr::tryLocalService", QStringLiteral("taskId: %1").arg(r));
    return r;
}

bool ToviClientMgr::ensureConnected()
{
    if (m_connected)
        return true;
    if (m_cirroServiceUtil && !m_cirroServiceUtil->checkCirroRunning())
        return false;
    if (!m_ipcClient) {
        m_ipcClient = new ToviIpcClient(this);
        connectIpcClient(m_ipcClient);
    }
    m_connected = m_ipcClient->tryConnectToServer();
    return m_connected;
}

void ToviClientMgr::connectIpcClient(ToviIpcClient *client)
{
    connect(client, &ToviIpcClient::connected, this, &ToviClientMgr::onConnected);
    connect(client, &ToviIpcClient::disConnected, this, &ToviClientMgr::onDisconnected);
    // A result is handed over through the manager's queue (onIpcResult() queues it), never
    // inside the channel's read: in arrival order, replies and pushes alike.
    connect(client, &ToviIpcClient::resultReceived, this, &ToviClientMgr::onIpcResult, Qt::DirectConnection);
    // The figures must be in place before the request's first reply is counted.
    connect(client, &ToviIpcClient::requestSent, this, &ToviClientMgr::recordSentRequest, Qt::DirectConnection);
}

void ToviClientMgr::recordSentRequest(const QString &taskId, const tovi::ToviIpcArg &arg)
{
    RequestStatistics stats;
    stats.action = arg.action;
    const QJsonObject ext = arg.argMap.value(QStringLiteral("ext")).toJsonObject();
    if (!ext.isEmpty()) {
        stats.useHttp = ext.value(QStringLiteral("use_http")).toBool();
        stats.apiPath = ext.value(QStringLiteral("api_path")).toString();
        stats.apiMethod = ext.value(QStringLiteral("api_method")).toString();
    }
    setRequestStatistics(taskId, stats);
}

QString ToviClientMgr::addAsyncCallback(const QString &ipcMethod, QGenericArgument arg, QObject *hostObj, const QString &callbackMethod,
                                        const QString &taskId)
{
    if (!m_ipcClient)
        return QString();
    const QString id = m_ipcClient->asynCall(ipcMethod, arg, taskId);
    // A call the IPC client did not take is not registered: nothing would ever end it.
    if (id.isEmpty())
        return QString();
    insertAsyncCallback(id, hostObj, callbackMethod, 0);
    TOVI_SDK_INFO("ToviClientMgr::addAsyncCallback", QStringLiteral("taskId: %1").arg(id));
    return id;
}

QString ToviClientMgr::addPenddingCallback(const QString &ipcMethod, QGenericArgument arg, QObject *hostObj, const QString &callbackMethod,
                                           const QString &taskId)
{
    const QString id = tovi::taskIdOrNew(taskId);
    PendingCallback entry;
    entry.ipcMethod = ipcMethod;
    entry.hostObj = hostObj;
    entry.callbackMethod = callbackMethod;
    entry.arg = tovi::ipcArgFromGenericArgument(arg);
    entry.timer.start();
    {
        QWriteLocker locker(&m_lock);
        m_penddingCallbacks.insert(id, entry);
    }
    TOVI_SDK_INFO("ToviClientMgr::addPenddingCallback", QStringLiteral("taskId: %1").arg(id));
    return id;
}

void ToviClientMgr::onConnected()
{
    m_connected = true;
    TOVI_SDK_INFO("ToviClientMgr::onConnected", QStringLiteral("start"));
}

void ToviClientMgr::onDisconnected()
{
    TOVI_SDK_INFO("ToviClientMgr::onDisconnected", QString());
    m_connected = false;
    // Results received before the connection went (queued from another thread) are taken first:
    // a task they end ends with them, and the others get their connection failure after them.
    // Inside a call the queue is left to the pass already posted.
    if (m_busy == 0)
        handleArrivedResults();
    QHash<QString, AsyncCallback> outstanding;
    {
        QReadLocker locker(&m_lock);
        outstanding = m_asyncCallbacks;
    }
    // In ascending task identifier order, as callers have always seen it.
    QStringList taskIds = outstanding.keys();
    std::sort(taskIds.begin(), taskIds.end());
    for (const QString &taskId : qAsConst(taskIds)) {
        if (outstanding.value(taskId).isLocal != 0)
            continue;
        TOVI_SDK_INFO("ToviClientMgr::onDisconnected", QStringLiteral("taskId: %1").arg(taskId));
        onCopilotResponse(taskId, ToviClientUtil::clientFailure(taskId, tovi::StateIpcDisconnected));
    }
}

void ToviClientMgr::onPenddingCallbackErrorResponse()
{
    TOVI_SDK_INFO("ToviClientMgr::onPenddingCallbackErrorResponse", QStringLiteral("response"));
    QMap<QString, PendingCallback> waiting;
    {
        QWriteLocker locker(&m_lock);
        waiting.swap(m_penddingCallbacks);
    }
    failWaitingCalls(waiting);
}

void ToviClientMgr::startCirroProcessHandler()
{
    TOVI_SDK_INFO("ToviClientMgr::startCirroProcessHandler", QStringLiteral("start"));
    // A start already asked for settles every call that waits for it, one second after it was
    // asked for: a call made meanwhile joins them. The 30-second limit is for asking again once
    // that check has run.
    if (m_cirroServiceUtil && m_cirroServiceUtil->isStartPending())
        return;
    if (m_cirroServiceUtil && m_cirroServiceUtil->startCirroProcess())
        return;
    QMetaObject::invokeMethod(this, "onPenddingCallbackErrorResponse", Qt::QueuedConnection);
}

void ToviClientMgr::onStartCirroTiming()
{
    TOVI_SDK_INFO("ToviClientMgr::onStartCirroTiming", QStringLiteral("start"));
    if (!ensureConnected()) {
        onPenddingCallbackErrorResponse();
        return;
    }
    QMap<QString, PendingCallback> waiting;
    {
        QWriteLocker locker(&m_lock);
        waiting.swap(m_penddingCallbacks);
    }
    // Each call is sent under the task identifier its caller already holds. One the IPC client
    // does not take fails like any other waiting call, so that every call still ends.
    QMap<QString, PendingCallback> unsent;
    for (auto it = waiting.constBegin(); it != waiting.constEnd(); ++it) {
        if (addAsyncCallback(it->ipcMethod, Q_ARG(tovi::ToviIpcArg, it->arg), it->hostObj, it->callbackMethod, it.key()).isEmpty())
            unsent.insert(it.key(), it.value());
    }
    failWaitingCalls(unsent);
}
