#include "dispatchfixture.h"

#include "client/kcirroserviceutil.h"
#include "client/toviclientmgr.h"

#include <lumolite/kcoreapplication.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTimer>

void FakeCloudSvrProxy::startCirroProcess(const QString &args, bool silent)
{
    ++startRequests;
    lastArgs = args;
    lastSilent = silent;
}

namespace DispatchFixture {

void installProxy(KCloudSvrProxy *proxy)
{
    KCoreApplication::instance()->setCloudSvrProxy(proxy);
}

void reset()
{
    ToviClientMgr *mgr = ToviClientMgr::instance();
    KCirroServiceUtil *util = mgr->cirroServiceUtil();
    util->startCheckTimer()->stop();
    if (util->msSinceLastStart() >= 0)
        util->advanceClockForTest(KCirroServiceUtil::StartIntervalMs);
    if (mgr->isConnected())
        mgr->onDisconnected();
    mgr->onPenddingCallbackErrorResponse();
    drainEvents();
}

bool fireStartCheck()
{
    QTimer *timer = ToviClientMgr::instance()->cirroServiceUtil()->startCheckTimer();
    if (!timer->isActive() || !timer->isSingleShot() || timer->interval() != KCirroServiceUtil::StartCheckDelayMs)
        return false;
    QSignalSpy fired(ToviClientMgr::instance()->cirroServiceUtil(), &KCirroServiceUtil::sigStartCirroTiming);
    timer->start(0);
    const bool ok = fired.wait(2000);
    timer->setInterval(KCirroServiceUtil::StartCheckDelayMs);
    return ok && fired.count() == 1;
}

tovi::ToviIpcArg arg(const QString &action, const QVariantMap &argMap)
{
    tovi::ToviIpcArg a;
    a.action = action;
    a.argMap = argMap;
    return a;
}

void drainEvents()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace DispatchFixture
