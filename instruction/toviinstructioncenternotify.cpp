// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "toviinstructioncenternotify.h"

#include "toviclientmgr.h"
#include "tovidelivery.h"
#include "toviinstructionsamples.h"
#include "tovilog.h"
#include "tovitaskid.h"
#include "tovitrace.h"

// Sends instruction requests and routes their results back to the calling object. asyncCall()
// checks the request, creates a task id and has the named slot invoked; the instruction slots add
// their action string and pass through unifyInstructionCenterCopilotCall() and sendRequest() to
// the client manager channel. The callback and method name are kept under the task id in
// m_callbacks and m_methods, where onCopilotResponse() finds them for each result. Both entries
// are removed together after a result marked as finished.
ToviInstructionCenterNotify::ToviInstructionCenterNotify(QObject *parent)
    : QObject(parent)
{
    // Results travel to receivers as queued arguments.
    tovi::registerMetaTypes();
}

ToviInstructionCenterNotify::~ToviInstructionCenterNotify()
{
    TOVI_SDK_INFO("ToviInstructionCenterNotify::~ToviInstructionCenterNotify", QString());
}

QString ToviInstructionCenterNotify::asyncCall(const QString &method, QGenericArgument arg, QObject *hostObj, const QString &callbackMethod)
{
    const QString problem = tovichannel::requestProblem(this, method, arg, hostObj, callbackMethod);
    // An empty text means the request is acceptable. A refused one gets an empty task id and
    // leaves no entry in either map.
    if (!problem.isEmpty()) {
        tovichannel::refuseCall("ToviInstructionCenterNotify::asyncCall", QLatin1String("instruction"), QString(), problem);
        return QString();
    }
    const QString taskId = tovi::newTaskId();
    if (!tovichannel::invokeRequestSlot(this, method, taskId, arg))
        TOVI_SDK_INFO("ToviInstructionCenterNotify::asyncCall", QStringLiteral("call method: %1 Fail to invoke").arg(callbackMethod));
    m_callbacks.insert(taskId, KChannelCob{hostObj, callbackMethod});
    // Kept because onCopilotResponse() receives only the task id and the result, while
    // applyMockData() chooses its sample by method name. This is the name the caller passed, not
    // the action string sent in the record.
    m_methods.insert(taskId, method);
    TOVI_SDK_INFO("ToviInstructionCenterNotify::asyncCall", QStringLiteral("taskId: %1").arg(taskId));
    return taskId;
}

QString ToviInstructionCenterNotify::request(const tovi::ToviIpcArg &arg,
                                             const std::function<bool(const QString &taskId, const tovi::ToviIpcResult &result)> &callback)
{
    Q_UNUSED(arg)
    Q_UNUSED(callback)
    return QString();
}

bool ToviInstructionCenterNotify::hasCallback(const QString &taskId) const
{
    return m_callbacks.contains(taskId);
}

// Gives an empty string for an unknown task id and for one whose finished result has been handled.
QString ToviInstructionCenterNotify::methodOf(const QString &taskId) const
{
    return m_methods.value(taskId);
}

// The common path of the instruction slots below, which differ only in their action string. The
// action and the caller's parameters go unchanged into one record, sent under the given task id.
void ToviInstructionCenterNotify::unifyInstructionCenterCopilotCall(const QString &action, const QString &taskId, const QVariantMap &params)
{
    TOVI_SDK_INFO("ToviInstructionCenterNotify::unifyInstructionCenterCopilotCall", QStringLiteral("taskId: %1").arg(taskId));
    tovi::ToviIpcArg record;
    record.action = action;
    record.argMap = params;
    sendRequest(taskId, record);
}

void ToviInstructionCenterNotify::sendRequest(const QString &taskId, const tovi::ToviIpcArg &arg)
{
    tovichannel::sendToClientMgr(this, QLatin1String("instruction"), taskId, arg);
}

// Slots like this one are reached by the method name given to asyncCall() as text, so renaming one
// breaks callers without a compile error. The action string is separate: instructionCreate sends
// "instruction_create".
void ToviInstructionCenterNotify::instructionCreate(QString taskId, QVariantMap params)
{
    unifyInstructionCenterCopilotCall(QStringLiteral("instruction_create"), taskId, params);
}

void ToviInstructionCenterNotify::instructionEdit(QString taskId, QVariantMap params)
{
    unifyInstructionCenterCopilotCall(QStringLiteral("instruction_edit"), taskId, params);
}

void ToviInstructionCenterNotify::instructionDelete(QString taskId, QVariantMap params)
{
    unifyInstructionCenterCopilotCall(QStringLiteral("instruction_delete"), taskId, params);
}

void ToviInstructionCenterNotify::instructionDetails(QString taskId, QVariantMap params)
{
    unifyInstructionCenterCopilotCall(QStringLiteral("instruction_details"), taskId, params);
}

void ToviInstructionCenterNotify::instructionManagerUpdate(QString taskId, QVariantMap params)
{
    unifyInstructionCenterCopilotCall(QStringLiteral("instruction_manager_update"), taskId, params);
}

void ToviInstructionCenterNotify::instructionManagerList(QString taskId, QVariantMap params)
{
    unifyInstructionCenterCopilotCall(QStringLiteral("instruction_manager_list"), taskId, params);
}

void ToviInstructionCenterNotify::instructionComposition(QString taskId, QVariantMap params)
{
    unifyInstructionCenterCopilotCall(QStringLiteral("instruction_composition"), taskId, params);
}

void ToviInstructionCenterNotify::instructionList(QString taskId, QVariantMap params)
{
    unifyInstructionCenterCopilotCall(QStringLiteral("instruction_list"), taskId, params);
}

void ToviInstructionCenterNotify::instructionOperation(QString taskId, QVariantMap params)
{
    unifyInstructionCenterCopilotCall(QStringLiteral("instruction_operation"), taskId, params);
}

void ToviInstructionCenterNotify::instructionCategory(QString taskId, QVariantMap params)
{
    unifyInstructionCenterCopilotCall(QStringLiteral("instruction_category"), taskId, params);
}

void ToviInstructionCenterNotify::instructionApply(QString taskId, QVariantMap params)
{
    unifyInstructionCenterCopilotCall(QStringLiteral("instruction_apply"), taskId, params);
}

// May run several times for one task: each result is delivered while the entry exists, and results
// for an unknown or finished task id are logged and dropped.
void ToviInstructionCenterNotify::onCopilotResponse(QString taskId, tovi::ToviIpcResult result)
{
    const char *function = "ToviInstructionCenterNotify::onCopilotResponse";
    const auto it = m_callbacks.constFind(taskId);
    if (it == m_callbacks.constEnd()) {
        TOVI_SDK_INFO(function, QStringLiteral("checkHasCallback is nullptr, taskId: %1").arg(taskId));
        return;
    }
    // A copy, not a reference into the map, so it stays usable even if m_callbacks changes during
    // delivery.
    const KChannelCob cob = it.value();
    if (!cob.hostObj) {
        TOVI_TRACE_DROPPED(taskId, cob.callbackMethod);
        TOVI_SDK_INFO(function, QStringLiteral("cob.hostObj is nullptr, taskId: %1").arg(taskId));
        return;
    }
    // Has to precede deliver(), so that the receiver sees the sample. The result was passed by
    // value, so the sender's object stays as it is.
    applyMockData(m_methods.value(taskId), result);
    TOVI_SDK_INFO(function, QStringLiteral("taskId: %1").arg(taskId));
    if (!cob.deliver(taskId, result))
        tovi::logDeliveryRefused(function, cob.callbackMethod, taskId);
    // A missing "msg_finished" reads as false and keeps the task open. With results marked false,
    // false and true, the first two leave both entries in place and the third removes them after
    // its delivery.
    if (result.resultMap.value(QStringLiteral("msg_finished")).toBool()) {
        m_callbacks.remove(taskId);
        m_methods.remove(taskId);
    }
}

void ToviInstructionCenterNotify::applyMockData(const QString &operation, tovi::ToviIpcResult &result)
{
    if (!ToviInstructionSamples::isMockDataTest())
        return;
    const QString document = ToviInstructionSamples::documentFor(operation);
    // The test is for null, not for empty: a null document leaves the real "data" value alone,
    // while an empty but non-null one replaces it. Other keys of the result map are untouched.
    if (!document.isNull())
        result.resultMap.insert(QStringLiteral("data"), document);
}
