// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "toviclientmgr.h"

#include "kchannelcob.h"
#include "kcirroserviceutil.h"
#include "klocalcopilotserver.h"
#include "tovicfggetter.h"
#include "tovidelivery.h"
#include "tovigenericargument.h"
#include "tovijsonlength.h"
#include "tovilog.h"
#include "tovireport.h"
#include "tovitaskid.h"
#include "tovitrace.h"

#include "toviipcclient.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QReadLocker>
#include <QThread>
#include <QWriteLocker>

#include <algorithm>

namespace tovi {
void registerMetaTypes()
{
    qRegisterMetaType<tovi::ToviIpcResult>("tovi::ToviIpcResult");
    qRegisterMetaType<tovi::ToviIpcArg>("tovi::ToviIpcArg");
    qRegisterMetaType<QPointer<QObject>>("QPointer<QObject>");
    if (!QMetaType::hasRegisteredConverterFunction<QPointer<QObject>, QObject *>())
        QMetaType::registerConverter<QPointer<QObject>, QObject *>([](const QPointer<QObject> &p) { return p.data(); });
}
} // namespace tovi

// The manager is a function-local static: created by the first instance() call, destroyed with
// the other statics when the library is unloaded.
// The manager's slots run on its thread's event loop. Made by a call from a worker thread, it
// would live there and hear nothing once that thread ends, so it joins the application's thread.
struct ToviClientMgrHolder {
    ToviClientMgrHolder()
    {
        QCoreApplication *app = QCoreApplication::instance();
        if (app && mgr.thread() != app->thread())
            mgr.moveToThread(app->thread());
    }
    ToviClientMgr mgr;
};

ToviClientMgr *ToviClientMgr::instance()
{
    static ToviClientMgrHolder holder;
    return &holder.mgr;
}

ToviClientMgr::ToviClientMgr()
{
    m_cfgGetter = new ToviCfgGetter(this);
    m_cirroServiceUtil = new KCirroServiceUtil(this);
    connect(m_cirroServiceUtil, &KCirroServiceUtil::sigStartCirroTiming, this, &ToviClientMgr::onStartCirroTiming);
    connect(m_cfgGetter, &ToviCfgGetter::sigRcsEntryConfigChanged, this, &ToviClientMgr::onRcsEntryConfigChanged);
    tovi::registerMetaTypes();
    tovitrace::configureFromHost();
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { m_configListeners.clear(); });
}

ToviClientMgr::~ToviClientMgr()
{
    QWriteLocker locker(&m_lock);
    m_asyncCallbacks.clear();
    m_penddingCallbacks.clear();
    m_requestStatistics.clear();
    m_configListeners.clear();
}

QString ToviClientMgr::asyncCall(const QString &ipcMethod, QGenericArgument arg, QObject *hostObj, const QString &callbackMethod,
                                 const QString &taskId, QLatin1String channel)
{
    const QString problem = callProblem(ipcMethod, arg, hostObj, callbackMethod);
    if (!problem.isEmpty()) {
        tovichannel::refuseCall("ToviClientMgr::asyncCall", channel, taskId, problem);
        return QString();
    }
    // The identifier is made here, so that the trace follows the call from its first step.
    const QString id = tovi::taskIdOrNew(taskId);
    TOVI_TRACE_CALL(id, channel, arg);
    if (QThread::currentThread() != thread()) {
        // Routing touches objects of the manager's thread (the in-process loader, the IPC
        // client, the cloud-service starter): run it there. The caller still gets its task
        // identifier at once, and every result reaches it queued, as on the manager's thread.
        const tovi::ToviIpcArg record = tovi::ipcArgFromGenericArgument(arg);
        const QPointer<QObject> receiver(hostObj);
        QMetaObject::invokeMethod(
            this,
            [this, ipcMethod, record, receiver, callbackMethod, id] {
                routeCall(ipcMethod, Q_ARG(tovi::ToviIpcArg, record), receiver.data(), callbackMethod, id);
            },
            Qt::QueuedConnection);
        return id;
    }
    return routeCall(ipcMethod, arg, hostObj, callbackMethod, id);
}

QString ToviClientMgr::routeCall(const QString &ipcMethod, QGenericArgument arg, QObject *hostObj, const QString &callbackMethod,
                                 const QString &taskId)
{
    // A result arriving meanwhile waits: the callback of this call is stored only once it left.
    const BusyScope busy(m_busy);
    const QString localId = tryLocalService(ipcMethod, arg, hostObj, callbackMethod, taskId);
    if (!localId.isEmpty()) {
        TOVI_TRACE("routed", localId, {"route", QLatin1String("in_process")});
        return localId;
    }

    TOVI_CLIENT_INFO("ToviClientMgr::asyncCall", QStringLiteral("request ipc service"));
    if (ensureConnected()) {
        TOVI_TRACE("routed", taskId, {"route", QLatin1String("sent")});
        return addAsyncCallback(ipcMethod, arg, hostObj, callbackMethod, taskId);
    }

    TOVI_TRACE("routed", taskId, {"route", QLatin1String("waiting")});
    startCirroProcessHandler();
    return addPenddingCallback(ipcMethod, arg, hostObj, callbackMethod, taskId);
}

void ToviClientMgr::insertAsyncCallback(const QString &taskId, QPointer<QObject> hostObj, const QString &callbackMethod, int isLocal)
{
    AsyncCallback cob;
    cob.taskId = taskId;
    cob.hostObj = hostObj;
    cob.callbackMethod = callbackMethod;
    cob.isLocal = isLocal;
    // Found once for the task's every result.
    const tovi::ResultSlot found = tovi::findResultSlot(hostObj.data(), callbackMethod);
    cob.resultSlotClass = found.receiverClass;
    cob.resultSlotIndex = found.index;
    cob.timer.start();
    QWriteLocker locker(&m_lock);
    m_asyncCallbacks.insert(taskId, cob);
}

void ToviClientMgr::removeTask(const QString &taskId)
{
    QWriteLocker locker(&m_lock);
    m_asyncCallbacks.remove(taskId);
    m_requestStatistics.remove(taskId);
}

void ToviClientMgr::setRequestStatistics(const QString &taskId, const RequestStatistics &stats)
{
    QWriteLocker locker(&m_lock);
    m_requestStatistics.insert(taskId, stats);
}

void ToviClientMgr::onCopilotResponse(QString taskId, tovi::ToviIpcResult result)
{
    handleResponse(taskId, std::move(result), -1, ReportNow);
}

void ToviClientMgr::onIpcResult(const QString &taskId, const tovi::ToviIpcResult &result, qint64 jsonLength)
{
    // A result produced on the manager's own thread (the channel's read) is taken at once when
    // nothing is before it: the receiver gets it by its own queued invocation either way, and a
    // queued hand-over here would only add a turn of the event loop to every round trip. Anything
    // else goes through the manager's queue, in arrival order: results from other threads, and
    // those arriving while others wait or while the manager is inside a call (routing a request
    // whose callback is not stored yet, handling a result whose host code runs an event loop).
    // One queued call takes all that arrive before it runs, as the queued calls of each would
    // have been taken in one pass of the event loop: each post wakes the event loop with a system
    // call. The copy of the map becomes the only one once the channel's call returns, so adding
    // "duration" copies nothing.
    const bool ownThread = QThread::currentThread() == thread();
    bool first;
    {
        QMutexLocker locker(&m_arrivedLock);
        first = m_arrived.empty();
        if (!first || !ownThread || m_busy > 0)
            m_arrived.push_back(ArrivedResult{taskId, result, jsonLength});
    }
    if (first && ownThread && m_busy == 0) {
        handleResponse(taskId, result, jsonLength, ReportLater);
        return;
    }
    if (first)
        QMetaObject::invokeMethod(this, &ToviClientMgr::handleArrivedResults, Qt::QueuedConnection);
}

void ToviClientMgr::handleArrivedResults()
{
    // One at a time from the front: a result arriving while one is handled (a host's nested
    // event loop) goes behind those already waiting, and is taken by this pass.
    for (;;) {
        ArrivedResult arrived;
        {
            QMutexLocker locker(&m_arrivedLock);
            if (m_arrived.empty())
                return;
            arrived = std::move(m_arrived.front());
            m_arrived.pop_front();
        }
        handleResponse(arrived.taskId, std::move(arrived.result), arrived.jsonLength, ReportLater);
    }
}

namespace {

/// resultMap["msg_finished"] read as QVariant::toBool() reads it, without the lowered copy of the
/// text that toBool() makes for every result: false for an empty text, "0" and "false" in any
/// case of its ASCII letters (no other character lowers to one of them; Qt's case-insensitive
/// comparison would fold U+017F to "s", which toBool() does not). Measured with callgrind on the
/// benchmark's 300 B plain flood: 420 instructions a result fewer than value().toBool().
bool isFinalResult(const QVariantMap &resultMap)
{
    const auto it = resultMap.constFind(QStringLiteral("msg_finished"));
    if (it == resultMap.constEnd())
        return false;
    if (it->userType() != QMetaType::QString)
        return it->toBool();
    const QString &text = *static_cast<const QString *>(it->constData());
    if (text.isEmpty() || text == QLatin1String("0"))
        return false;
    if (text.size() != 5)
        return true;
    for (int i = 0; i < 5; ++i) {
        ushort u = text.at(i).unicode();
        if (u >= 'A' && u <= 'Z')
            u = ushort(u + ('a' - 'A'));
        if (u != ushort("false"[i]))
            return true;
    }
    return false;
}

} // namespace

void ToviClientMgr::handleResponse(const QString &taskId, tovi::ToviIpcResult result, qint64 jsonLength, ReportTiming report)
{
    const BusyScope busy(m_busy);
    // Only what the delivery takes is copied out under the lock, not the whole entry.
    Delivery delivery;
    {
        QReadLocker locker(&m_lock);
        const auto it = m_asyncCallbacks.constFind(taskId);
        if (it == m_asyncCallbacks.constEnd()) {
            locker.unlock();
            TOVI_SDK_INFO("ToviClientMgr::onCopilotResponse", QStringLiteral("find error, taskId: %1").arg(taskId));
            return;
        }
        delivery.receiver = it->hostObj;
        delivery.slot = it->callbackMethod;
        delivery.resultSlot = tovi::ResultSlot{it->resultSlotClass, it->resultSlotIndex};
        delivery.elapsedMs = it->timer.elapsed();
    }

    // The statistics count the map as it arrived, without "duration".
    const qint64 chars = jsonLength >= 0 ? jsonLength : tovi::jsonTextLength(result.resultMap);
    deliverToCaller(taskId, delivery, result);

    RequestStatistics stats;
    if (!countResult(taskId, chars, isFinalResult(result.resultMap), &stats))
        return;
    if (report == ReportLater)
        ToviReport::reportReceiveLater(taskId, stats, result, this);
    else
        ToviReport::reportReceive(taskId, stats, result);
    removeTask(taskId);
}

void ToviClientMgr::deliverToCaller(const QString &taskId, const Delivery &delivery, tovi::ToviIpcResult &result)
{
    if (!delivery.receiver) {
        TOVI_TRACE_DROPPED(taskId, delivery.slot);
        TOVI_SDK_INFO("ToviClientMgr::onCopilotResponse", QStringLiteral("cob.hostObj is nullptr, taskId: %1").arg(taskId));
        return;
    }
    // "duration" goes into the result in place: nothing after reads it, and the map is this
    // call's own when it came from the IPC client's queue, so adding it copies nothing.
    result.resultMap.insert(QStringLiteral("duration"), QString::number(delivery.elapsedMs));
    const bool invoked = tovi::deliverResult(delivery.receiver.data(), delivery.slot, delivery.resultSlot, taskId, result);
    TOVI_SDK_INFO("ToviClientMgr::onCopilotResponse",
                  QStringLiteral("taskId: %1, errorCode: %2, errorMessage: %3, data: %4")
                      .arg(taskId, result.resultMap.value(QStringLiteral("error_code")).toString(),
                           result.resultMap.value(QStringLiteral("error_message")).toString(),
                           result.resultMap.value(QStringLiteral("data")).toString()));
    if (!invoked)
        tovi::logDeliveryRefused("ToviClientMgr::onCopilotResponse", delivery.slot, taskId);
}

bool ToviClientMgr::countResult(const QString &taskId, qint64 chars, bool final, RequestStatistics *figures)
{
    // The figures are copied out for the report only: a streamed answer's pieces just count.
    QWriteLocker locker(&m_lock);
    RequestStatistics &entry = m_requestStatistics[taskId];
    entry.responseCount += 1;
    entry.responseChars += chars;
    if (final)
        *figures = entry;
    return final;
}

namespace tovichannel {
QString sendToClientMgr(QObject *channel, QLatin1String kind, const QString &taskId, const tovi::ToviIpcArg &arg, const QString &slot,
                        const QString &ipcMethod)
{
    return ToviClientMgr::instance()->asyncCall(ipcMethod, Q_ARG(tovi::ToviIpcArg, arg), channel, slot, taskId, kind);
}
} // namespace tovichannel

void ToviClientMgr::registerConfigChangedCallback(QObject *receiver, const std::function<void()> &callback)
{
    if (!receiver || !callback)
        return;
    m_configListeners.append(ConfigListener{QPointer<QObject>(receiver), callback});
}

void ToviClientMgr::unregisterConfigChangedCallback(QObject *receiver, const std::function<void()> &callback)
{
    if (!receiver || !callback)
        return;
    using Plain = void (*)();
    const Plain *wanted = callback.target<Plain>();
    auto matches = [&](const ConfigListener &l) {
        if (l.receiver.data() != receiver)
            return false;
        const Plain *held = l.callback.target<Plain>();
        if (held && wanted)
            return *held == *wanted;
        return !held && !wanted;
    };
    m_configListeners.erase(std::remove_if(m_configListeners.begin(), m_configListeners.end(), matches), m_configListeners.end());
}

void ToviClientMgr::onRcsEntryConfigChanged()
{
    // A callback may register or unregister listeners: walk a copy.
    const QList<ConfigListener> listeners = m_configListeners;
    for (const ConfigListener &l : listeners) {
        if (l.receiver && l.callback)
            l.callback();
    }
}

ToviCfgGetter *ToviClientMgr::cfgGetter() const
{
    return m_cfgGetter;
}

KCirroServiceUtil *ToviClientMgr::cirroServiceUtil() const
{
    return m_cirroServiceUtil;
}

ToviIpcClient *ToviClientMgr::ipcClient() const
{
    return m_ipcClient;
}

bool ToviClientMgr::isConnected() const
{
    return m_connected;
}

bool ToviClientMgr::hasTask(const QString &taskId) const
{
    QReadLocker locker(&m_lock);
    return m_asyncCallbacks.contains(taskId);
}

bool ToviClientMgr::hasPendingTask(const QString &taskId) const
{
    QReadLocker locker(&m_lock);
    return m_penddingCallbacks.contains(taskId);
}

tovi::ToviIpcArg ToviClientMgr::pendingRequest(const QString &taskId) const
{
    QReadLocker locker(&m_lock);
    return m_penddingCallbacks.value(taskId).arg;
}

int ToviClientMgr::taskCount() const
{
    QReadLocker locker(&m_lock);
    return m_asyncCallbacks.size();
}

int ToviClientMgr::pendingCount() const
{
    QReadLocker locker(&m_lock);
    return m_penddingCallbacks.size();
}

RequestStatistics ToviClientMgr::requestStatistics(const QString &taskId) const
{
    QReadLocker locker(&m_lock);
    return m_requestStatistics.value(taskId);
}

int ToviClientMgr::configListenerCount() const
{
    return m_configListeners.size();
}
