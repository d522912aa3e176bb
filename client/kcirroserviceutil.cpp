#include "kcirroserviceutil.h"

#include <lumolite/kcloudsvrproxy.h>
#include <lumolite/kcoreapplication.h>

#include <QTimer>

KCirroServiceUtil::KCirroServiceUtil(QObject *parent)
    : QObject(parent)
{
}

bool KCirroServiceUtil::checkCirroRunning() const
{
    KCoreApplication *app = KCoreApplication::instance();
    KCloudSvrProxy *proxy = app ? app->cloudSvrProxy() : nullptr;
    return proxy && proxy->checkCirroRunning();
}

bool KCirroServiceUtil::startCirroProcess()
{
    if (m_lastStartTimer.isValid() && m_lastStartTimer.elapsed() < StartIntervalMs)
        return false;
    KCoreApplication *app = KCoreApplication::instance();
    KCloudSvrProxy *proxy = app ? app->cloudSvrProxy() : nullptr;
    if (!proxy)
        return true;
    m_lastStartTimer.restart();
    proxy->startCirroProcess(QString(), false);
    QTimer::singleShot(StartCheckDelayMs, this, &KCirroServiceUtil::sigStartCirroTiming);
    return true;
}
