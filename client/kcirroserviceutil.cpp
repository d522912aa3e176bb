// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "kcirroserviceutil.h"

#include "tovilog.h"

#include <lumolite/kcloudsvrproxy.h>
#include <lumolite/khostservices.h>

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

namespace {
/// The host's cloud-service proxy, looked up afresh. When there is none and missing is given, it
/// gets why: the reason the assistant server cannot be reached.
KCloudSvrProxy *hostProxy(QString *missing = nullptr)
{
    KHostServices *services = KHostServices::instance();
    KCloudSvrProxy *proxy = services ? services->cloudSvrProxy() : nullptr;
    if (proxy || !missing)
        return proxy;
    if (const QCoreApplication *app = QCoreApplication::instance(); !app)
        *missing = QStringLiteral("there is no application object");
    else if (!services)
        *missing = QStringLiteral("the application object (%1) offers no host services; attach them with "
                                  "KHostServices::attachTo(app) or make it a KCoreApplication, KGuiApplication or KApplication")
                       .arg(QLatin1String(app->metaObject()->className()));
    else
        *missing = QStringLiteral("the host services have no cloud-service proxy");
    return nullptr;
}
} // namespace

KCirroServiceUtil::KCirroServiceUtil(QObject *parent)
    : QObject(parent)
    , m_startCheckTimer(new QTimer(this))
{
    m_clock.start();
    m_startCheckTimer->setSingleShot(true);
    // One second is a promise to the waiting calls: a coarse timer could fire up to 5 % early,
    // before the process had its second to come up.
    m_startCheckTimer->setTimerType(Qt::PreciseTimer);
    m_startCheckTimer->setInterval(StartCheckDelayMs);
    connect(m_startCheckTimer, &QTimer::timeout, this, &KCirroServiceUtil::sigStartCirroTiming);
}

KCirroServiceUtil::~KCirroServiceUtil() = default;

bool KCirroServiceUtil::checkCirroRunning() const
{
    KCloudSvrProxy *proxy = hostProxy();
    return proxy && proxy->checkCirroRunning();
}

bool KCirroServiceUtil::startCirroProcess()
{
    const qint64 since = msSinceLastStart();
    if (since >= 0 && since < StartIntervalMs)
        return false;
    m_lastStartMs = clockMs();
    // Without a proxy nothing can be started, yet the one-second check still runs: it finds no
    // connection and fails the waiting calls instead of leaving them waiting for good.
    QString missing;
    if (KCloudSvrProxy *proxy = hostProxy(&missing)) {
        m_warnedMissing.clear();
        proxy->startCirroProcess(QString(), false);
    } else {
        warnMissingHostService(missing);
    }
    if (QThread::currentThread() == thread())
        m_startCheckTimer->start();
    else
        QMetaObject::invokeMethod(m_startCheckTimer, qOverload<>(&QTimer::start), Qt::QueuedConnection);
    return true;
}

void KCirroServiceUtil::warnMissingHostService(const QString &missing)
{
    // Every call fails without the host's proxy, even with a server listening: say why, once for
    // as long as the cause stays the same, not every 30 seconds.
    if (missing == m_warnedMissing)
        return;
    m_warnedMissing = missing;
    TOVI_CLIENT_WARNING("KCirroServiceUtil::startCirroProcess", QStringLiteral("the assistant server cannot be reached: ") + missing);
}

qint64 KCirroServiceUtil::clockMs() const
{
    return (m_frozenAtMs >= 0 ? m_frozenAtMs : m_clock.elapsed()) + m_clockOffsetMs;
}

qint64 KCirroServiceUtil::msSinceLastStart() const
{
    return m_lastStartMs >= 0 ? clockMs() - m_lastStartMs : -1;
}

bool KCirroServiceUtil::isStartPending() const
{
    return m_startCheckTimer->isActive();
}

QTimer *KCirroServiceUtil::startCheckTimer() const
{
    return m_startCheckTimer;
}

void KCirroServiceUtil::advanceClockForTest(qint64 ms)
{
    m_clockOffsetMs += ms;
}

void KCirroServiceUtil::freezeClockForTest(bool frozen)
{
    if (frozen == (m_frozenAtMs >= 0))
        return;
    if (frozen) {
        m_frozenAtMs = m_clock.elapsed();
    } else {
        // Carry on from where the clock stood, not from where it would be had it run.
        m_clockOffsetMs -= m_clock.elapsed() - m_frozenAtMs;
        m_frozenAtMs = -1;
    }
}
