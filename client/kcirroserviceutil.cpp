#include "kcirroserviceutil.h"

#include <lumolite/kcloudsvrproxy.h>
#include <lumolite/kcoreapplication.h>

#include <QThread>
#include <QTimer>

namespace {
KCloudSvrProxy *hostProxy()
{
    KCoreApplication *app = KCoreApplication::instance();
    return app ? app->cloudSvrProxy() : nullptr;
}
} // namespace

KCirroServiceUtil::KCirroServiceUtil(QObject *parent)
    : QObject(parent)
    , m_startCheckTimer(new QTimer(this))
{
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
    m_lastStartTimer.restart();
    m_clockOffsetMs = 0;
    // Without a proxy nothing can be started, yet the one-second check still runs: it finds no
    // connection and fails the waiting calls instead of leaving them waiting for good.
    if (KCloudSvrProxy *proxy = hostProxy())
        proxy->startCirroProcess(QString(), false);
    if (QThread::currentThread() == thread())
        m_startCheckTimer->start();
    else
        QMetaObject::invokeMethod(m_startCheckTimer, qOverload<>(&QTimer::start), Qt::QueuedConnection);
    return true;
}

qint64 KCirroServiceUtil::msSinceLastStart() const
{
    return m_lastStartTimer.isValid() ? m_lastStartTimer.elapsed() + m_clockOffsetMs : -1;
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
