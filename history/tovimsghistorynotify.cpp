// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "tovimsghistorynotify.h"

#include "kcreatemsghistorymanager.h"
#include "toviclientmgr.h"
#include "tovidelivery.h"
#include "tovilog.h"
#include "tovitaskid.h"
#include "tovitrace.h"

namespace {
// Sends message-history requests and hands each result to the object and method that asyncCall
// stored for it. The named slot builds the action and its map and passes them to the client
// manager; results arrive in onCopilotResponse. A creation that fails with "500" is held back and
// sent again under a fresh identifier, so a result is first mapped back to the caller's
// identifier, the only one m_callbacks knows. An entry there lasts until a result marked
// msg_finished is handed over or a login change abandons the creation.
const QString &msgFinishedKey()
{
    static const QString key(QStringLiteral("msg_finished"));
    return key;
}
} // namespace

ToviMsgHistoryNotify::ToviMsgHistoryNotify(QObject *parent)
    : QObject(parent)
{
    // Results travel to receivers as queued arguments.
    tovi::registerMetaTypes();
}

ToviMsgHistoryNotify::~ToviMsgHistoryNotify()
{
    TOVI_SDK_INFO("ToviMsgHistoryNotify::~ToviMsgHistoryNotify", QString());
}

QString ToviMsgHistoryNotify::asyncCall(const QString &method, QGenericArgument arg, QObject *hostObj, const QString &callbackMethod)
{
    // Checked before an identifier is taken: a refused call returns an empty string and leaves no
    // callback behind.
    const QString problem = tovichannel::requestProblem(this, method, arg, hostObj, callbackMethod);
    if (!problem.isEmpty()) {
        tovichannel::refuseCall("ToviMsgHistoryNotify::asyncCall", QLatin1String("history"), QString(), problem);
        return QString();
    }
    const QString taskId = tovi::newTaskId();
    if (!tovichannel::invokeRequestSlot(this, method, taskId, arg))
        TOVI_SDK_INFO("ToviMsgHistoryNotify::asyncCall", QStringLiteral("call method: %1 Fail to invoke").arg(callbackMethod));
    // Keyed by the identifier returned to the caller. Re-sends change the key in the retry
    // manager, never this one.
    m_callbacks.insert(taskId, KChannelCob{hostObj, callbackMethod});
    TOVI_SDK_INFO("ToviMsgHistoryNotify::asyncCall", QStringLiteral("taskId: %1").arg(taskId));
    return taskId;
}

QString ToviMsgHistoryNotify::request(const tovi::ToviIpcArg &arg,
                                      const std::function<bool(const QString &taskId, const tovi::ToviIpcResult &result)> &callback)
{
    Q_UNUSED(arg)
    Q_UNUSED(callback)
    return QString();
}

KCreateMsgHistoryManager *ToviMsgHistoryNotify::createMsgHistoryManager() const
{
    return m_createMsgHistoryManager;
}

bool ToviMsgHistoryNotify::hasCallback(const QString &taskId) const
{
    return m_callbacks.contains(taskId);
}

int ToviMsgHistoryNotify::callbackCount() const
{
    return m_callbacks.size();
}

void ToviMsgHistoryNotify::sendRequest(const QString &taskId, const tovi::ToviIpcArg &arg)
{
    tovichannel::sendToClientMgr(this, QLatin1String("history"), taskId, arg);
}

void ToviMsgHistoryNotify::createMsgHistory(QString taskId, QVariantMap argMap)
{
    // Has to come first: sendHistoryRequest records a creation only when the manager exists, and
    // without a record a "500" would go straight to the caller.
    ensureCreateMsgHistoryManager();
    sendHistoryRequest("ToviMsgHistoryNotify::createMsgHistory", QStringLiteral("create_msg_history"), taskId, argMap);
}

void ToviMsgHistoryNotify::getSessMsgHistory(QString taskId, QVariantMap argMap)
{
    sendHistoryRequest("ToviMsgHistoryNotify::getSessMsgHistory", QStringLiteral("get_sess_msg_history"), taskId, argMap);
}

void ToviMsgHistoryNotify::deleteMsgHistory(QString taskId, QVariantMap argMap)
{
    sendHistoryRequest("ToviMsgHistoryNotify::deleteMsgHistory", QStringLiteral("delete_msg_history"), taskId, argMap);
}

void ToviMsgHistoryNotify::sendHistoryRequest(const char *function, const QString &action, const QString &taskId, const QVariantMap &argMap)
{
    TOVI_SDK_INFO(function, QStringLiteral("taskId: %1").arg(taskId));
    tovi::ToviIpcArg record;
    record.action = action;
    record.argMap = argMap;
    // Only creations are tracked, and only createMsgHistory makes the retry manager.
    if (m_createMsgHistoryManager && action == QLatin1String("create_msg_history"))
        m_createMsgHistoryManager->addRequest(taskId, record);
    // Sent only after the record is in place, so a failing result finds it however soon it
    // arrives.
    sendRequest(taskId, record);
}

void ToviMsgHistoryNotify::ensureCreateMsgHistoryManager()
{
    if (m_createMsgHistoryManager)
        return;
    // As a child of the channel, the manager and its pending timers are destroyed with it.
    m_createMsgHistoryManager = new KCreateMsgHistoryManager(this);
    connect(m_createMsgHistoryManager, &KCreateMsgHistoryManager::sigCreateMsgHistoryRequest, this,
            &ToviMsgHistoryNotify::onCreateMsgHistoryRequest);
    connect(m_createMsgHistoryManager, &KCreateMsgHistoryManager::sigCreateMsgHistoryAbandoned, this,
            &ToviMsgHistoryNotify::onCreateMsgHistoryAbandoned);
}

void ToviMsgHistoryNotify::onCreateMsgHistoryRequest(QString taskId, tovi::ToviIpcArg &arg)
{
    // The record moves to the new identifier before the send, so that the reply finds it. A
    // creation the caller knows as A, sent again as B and then as C, is keyed by C while its
    // originalTask is still A.
    const QString newTaskId = tovi::newTaskId();
    if (m_createMsgHistoryManager)
        m_createMsgHistoryManager->replaceTaskId(taskId, newTaskId);
    TOVI_SDK_INFO("ToviMsgHistoryNotify::onCreateMsgHistoryRequest", QStringLiteral("taskId: %1, newTaskId: %2").arg(taskId, newTaskId));
    sendRequest(newTaskId, arg);
}

void ToviMsgHistoryNotify::onCopilotResponse(QString taskId, tovi::ToviIpcResult result)
{
    const char *function = "ToviMsgHistoryNotify::onCopilotResponse";
    const QString errorCode = result.resultMap.value(QStringLiteral("error_code")).toString();
    // The order of these tests matters: retryHandler arms a timer when it returns true, so it may
    // run only for a "500", and once per result. After three re-sends it returns false, and the
    // fourth "500" reaches the caller.
    if (errorCode == QLatin1String("500") && m_createMsgHistoryManager && m_createMsgHistoryManager->retryHandler(taskId, result)) {
        TOVI_SDK_INFO(function, QStringLiteral("taskId: %1").arg(taskId));
        return;
    }

    QString originalTask = taskId;
    if (m_createMsgHistoryManager) {
        // Read before removeRequest below, which discards the mapping. Untracked tasks, such as
        // deletions, give an empty string and keep their own identifier.
        const QString tracked = m_createMsgHistoryManager->getRequestOriginalTask(taskId);
        if (!tracked.isEmpty())
            originalTask = tracked;
        m_createMsgHistoryManager->removeRequest(taskId);
        TOVI_SDK_INFO(function, QStringLiteral("taskId: %1, originalTask: %2").arg(taskId, tracked));
    }
    deliver(function, taskId, originalTask, result);
}

// The manager has already forgotten its records by now. If the caller's A was sent again as B, A
// gets its last failure here, and a late result for B matches neither a record nor a callback and
// is dropped.
void ToviMsgHistoryNotify::onCreateMsgHistoryAbandoned(const QString &originalTask, const tovi::ToviIpcResult &result)
{
    TOVI_SDK_INFO("ToviMsgHistoryNotify::onCreateMsgHistoryAbandoned", QStringLiteral("taskId: %1").arg(originalTask));
    // The held-back failure need not have been marked final, so a copy is marked; the receiver
    // then knows that nothing more will come.
    tovi::ToviIpcResult last = result;
    last.resultMap.insert(msgFinishedKey(), QStringLiteral("true"));
    deliver("ToviMsgHistoryNotify::onCreateMsgHistoryAbandoned", originalTask, originalTask, last);
    // The creation is over whether or not its receiver still lives.
    m_callbacks.remove(originalTask);
}

void ToviMsgHistoryNotify::deliver(const char *function, const QString &taskId, const QString &originalTask,
                                   const tovi::ToviIpcResult &result)
{
    const auto it = m_callbacks.constFind(originalTask);
    // Also the end of the road for a result that comes after the final one, whose entry is already
    // gone.
    if (it == m_callbacks.constEnd()) {
        TOVI_SDK_INFO(function, QStringLiteral("checkHasCallback is nullptr, taskId: %1").arg(originalTask));
        return;
    }
    // A copy, so that it stays valid if m_callbacks changes while the result is being delivered.
    const KChannelCob cob = it.value();
    if (!cob.hostObj) {
        TOVI_TRACE_DROPPED(originalTask, cob.callbackMethod);
        TOVI_SDK_INFO(function, QStringLiteral("cob.hostObj is nullptr, taskId: %1").arg(originalTask));
        return;
    }
    TOVI_SDK_INFO(function, QStringLiteral("taskId: %1").arg(taskId));
    if (!cob.deliver(originalTask, result))
        tovi::logDeliveryRefused(function, cob.callbackMethod, originalTask);
    // A missing msg_finished converts to false and keeps the entry for further results, while the
    // string "true" ends it. This runs even when the delivery was refused, so a final result is
    // not waited for again.
    if (result.resultMap.value(msgFinishedKey()).toBool())
        m_callbacks.remove(originalTask);
}
