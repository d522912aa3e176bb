// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "kcreatemsghistorymanager.h"

#include "tovilog.h"
#include "tovitrace.h"

#include <lumolite/kaccountsdkproxy.h>
#include <lumolite/khostservices.h>

#include <QPointer>
#include <QRandomGenerator64>
#include <QTimer>

// Holds one record per tracked creation, keyed by the identifier it was last sent under, and has a
// failed one sent again after a growing delay. retryHandler arms a timer; when it fires,
// emitCreateMsgHistoryRequest looks the record up again and signals the channel, which calls
// replaceTaskId so that the key follows the new send while originalTask stays as the caller knows
// it. Removing a record is what cancels a pending re-send: the timer still fires but finds nothing
// to send.
KCreateMsgHistoryManager::KCreateMsgHistoryManager(QObject *parent)
    : QObject(parent)
{
    KHostServices *services = KHostServices::instance();
    // Without host services or an account SDK there is no connection, and records then go only
    // through removeRequest.
    if (KAccountSdkProxy *account = services ? services->getAccountSDK() : nullptr)
        account->connectToLoginInfoChanged(QStringLiteral("plugin_toviclient"), this, SLOT(onLoginStatusChanged()));
}

KCreateMsgHistoryManager::~KCreateMsgHistoryManager() = default;

void KCreateMsgHistoryManager::addRequest(const QString &taskId, const tovi::ToviIpcArg &arg)
{
    RequestInfo info;
    info.originalTask = taskId;
    info.arg = arg;
    m_requestInfos.insert(taskId, info);
}

bool KCreateMsgHistoryManager::retryHandler(const QString &taskId, const tovi::ToviIpcResult &failure)
{
    const auto it = m_requestInfos.find(taskId);
    if (it == m_requestInfos.end())
        return false;
    // Counts 0, 1 and 2 each schedule a re-send; at 3 the failure is passed on. The record stays,
    // so the channel can still look up the original identifier before removing it.
    if (it->retryCount >= MaxRetries) {
        TOVI_SDK_INFO("KCreateMsgHistoryManager::retryHandler", QStringLiteral("taskId: %1").arg(taskId));
        return false;
    }
    TOVI_SDK_INFO("KCreateMsgHistoryManager::retryHandler", QStringLiteral("taskId: %1, retryCount: %2").arg(taskId).arg(it->retryCount));

    // bounded(5) scales one 32-bit draw: floor(r * 5 / 2^32), a whole 0 to 4 seconds.
    const int jitterSeconds = int(QRandomGenerator64::global()->bounded(5u));
    // Uses the count before it is raised below: with retryCount 1 and a jitter of 3 this is (8 +
    // 3) * 1000 = 11000 ms.
    const int delayMs = ((1 << (it->retryCount + 2)) + jitterSeconds) * 1000;

    auto *timer = new QTimer(this);
    timer->setObjectName(taskId);
    timer->setSingleShot(true);
    // The delay is a promise of whole seconds: a coarse timer could fire up to 5 % early.
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(delayMs);
    const QPointer<KCreateMsgHistoryManager> self(this);
    // The timer's deletion is queued before the signal goes out, so nothing touches the timer
    // after receivers have run.
    connect(timer, &QTimer::timeout, this, [self, timer, taskId] {
        timer->deleteLater();
        if (self)
            self->emitCreateMsgHistoryRequest(taskId);
    });
    timer->start();
    TOVI_TRACE("history_resend", taskId, {"attempt", it->retryCount + 1}, {"delay_ms", delayMs});

    // The timer can fire only from the event loop, so the record is up to date before the re-send
    // reads it.
    it->lastFailure = failure;
    it->retryCount += 1;
    return true;
}

QString KCreateMsgHistoryManager::getRequestOriginalTask(const QString &taskId) const
{
    const auto it = m_requestInfos.constFind(taskId);
    if (it == m_requestInfos.constEnd())
        return QString();
    TOVI_SDK_INFO("KCreateMsgHistoryManager::getRequestOriginalTask", QStringLiteral("info.originalTask: %1").arg(it->originalTask));
    return it->originalTask;
}

int KCreateMsgHistoryManager::removeRequest(const QString &taskId)
{
    return m_requestInfos.remove(taskId);
}

void KCreateMsgHistoryManager::replaceTaskId(const QString &oldTaskId, const QString &newTaskId)
{
    const auto it = m_requestInfos.find(oldTaskId);
    if (it == m_requestInfos.end())
        return;
    // Copied first, because erase() destroys the stored record. retryCount moves along with it, so
    // a new identifier does not grant new retries.
    const RequestInfo info = it.value();
    m_requestInfos.erase(it);
    m_requestInfos.insert(newTaskId, info);
}

void KCreateMsgHistoryManager::emitCreateMsgHistoryRequest(const QString &taskId)
{
    TOVI_SDK_INFO("KCreateMsgHistoryManager::emitCreateMsgHistoryRequest", QStringLiteral("taskId: %1").arg(taskId));
    const auto it = m_requestInfos.constFind(taskId);
    if (it == m_requestInfos.constEnd())
        return;
    // The signal passes arg by non-const reference, and its receiver may call replaceTaskId, which
    // erases the stored record. The copy stays valid throughout and keeps the stored request
    // unchanged.
    RequestInfo info = it.value();
    Q_EMIT sigCreateMsgHistoryRequest(taskId, info.arg);
}

void KCreateMsgHistoryManager::onLoginStatusChanged()
{
    TOVI_SDK_INFO("KCreateMsgHistoryManager::onLoginStatusChanged", QString());
    // Emptying the map before any signal means that slots calling back in find no old records, and
    // that a creation they add is not dropped with the rest.
    QMap<QString, RequestInfo> dropped;
    dropped.swap(m_requestInfos);

    // A creation still on its first send is answered under the caller's own identifier anyway;
    // one that failed before waits for a re-send that will no longer go out, or for the result of
    // a re-send that nobody will map back to the caller.
    const QPointer<KCreateMsgHistoryManager> self(this);
    for (const RequestInfo &info : qAsConst(dropped)) {
        if (info.retryCount == 0)
            continue;
        Q_EMIT sigCreateMsgHistoryAbandoned(info.originalTask, info.lastFailure);
        if (!self)
            return;
    }
}

bool KCreateMsgHistoryManager::hasRequest(const QString &taskId) const
{
    return m_requestInfos.contains(taskId);
}

int KCreateMsgHistoryManager::requestCount() const
{
    return m_requestInfos.size();
}

KCreateMsgHistoryManager::RequestInfo KCreateMsgHistoryManager::requestInfo(const QString &taskId) const
{
    // An untracked taskId yields a default record, with empty identifiers and retryCount 0.
    return m_requestInfos.value(taskId);
}

QTimer *KCreateMsgHistoryManager::retryTimer(const QString &taskId) const
{
    // A timer that fired lingers until its deferred deletion; only an armed one counts.
    const QList<QTimer *> timers = findChildren<QTimer *>(taskId, Qt::FindDirectChildrenOnly);
    for (QTimer *timer : timers) {
        if (timer->isActive())
            return timer;
    }
    return nullptr;
}
