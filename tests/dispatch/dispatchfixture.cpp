// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "dispatchfixture.h"

#include "kcirroserviceutil.h"
#include "refserverprocess.h"
#include "resultcollector.h"
#include "toviclientmgr.h"

#include <lumolite/kcoreapplication.h>

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

// Only records the request and starts nothing. init() sets the count back to zero, while the last
// arguments stay from an earlier test until the next request.
void FakeCloudSvrProxy::startCirroProcess(const QString &args, bool silent)
{
    ++startRequests;
    lastArgs = args;
    lastSilent = silent;
}

ToviClientMgr *DispatchTestCase::mgr()
{
    return ToviClientMgr::instance();
}

KCirroServiceUtil *DispatchTestCase::util()
{
    return ToviClientMgr::instance()->cirroServiceUtil();
}

// Goes in by the method's name, as a caller of the library would; the answers come to the
// receiver's onResult under the returned id.
QString DispatchTestCase::call(ResultCollector *receiver, const QString &action, const QVariantMap &argMap, const QString &taskId)
{
    return mgr()->asyncCall(QStringLiteral("copilotIpcCall"), Q_ARG(tovi::ToviIpcArg, DispatchFixture::arg(action, argMap)), receiver,
                            QStringLiteral("onResult"), taskId);
}

// For tests whose data has the columns withProxy and cirroRunning. It has to run after init(),
// which installs the fake proxy as not running.
void DispatchTestCase::useHostSettingOfRow()
{
    QFETCH(bool, withProxy);
    QFETCH(bool, cirroRunning);
    m_proxy.running = cirroRunning;
    if (!withProxy)
        DispatchFixture::installProxy(nullptr);
}

void DispatchTestCase::initTestCase()
{
    QVERIFY(m_runtimeDir.isValid());
    qputenv(RefServerProcess::endpointVariable().constData(), RefServerProcess::endpointValueFor(m_runtimeDir.path()));
    // Kept for cleanupTestCase(), since init() replaces the host's proxy before each test.
    m_hostProxy = KCoreApplication::instance()->cloudSvrProxy();
    // The 30-second limit is looked at to the millisecond: only the test moves its clock, so that
    // a machine slow enough to spend a millisecond between two calls does not cross it.
    ToviClientMgr::instance()->cirroServiceUtil()->freezeClockForTest(true);
}

void DispatchTestCase::init()
{
    DispatchFixture::installProxy(&m_proxy);
    m_proxy.running = false;
    DispatchFixture::reset();
    // Last, so that a start requested while reset() delivers events is not counted for the test.
    m_proxy.startRequests = 0;
}

void DispatchTestCase::cleanupTestCase()
{
    DispatchFixture::reset();
    // The fake belongs to the test object, so the application must not keep pointing to it.
    DispatchFixture::installProxy(m_hostProxy);
    ToviClientMgr::instance()->cirroServiceUtil()->freezeClockForTest(false);
}

namespace DispatchFixture {

// Null makes a host without a proxy.
void installProxy(KCloudSvrProxy *proxy)
{
    KCoreApplication::instance()->setCloudSvrProxy(proxy);
}

void reset()
{
    ToviClientMgr *mgr = ToviClientMgr::instance();
    KCirroServiceUtil *util = mgr->cirroServiceUtil();
    // Stopped first, so that a check left by an earlier test cannot fire while the events are
    // drained.
    util->startCheckTimer()->stop();
    // A negative value means no start so far. Otherwise the frozen clock moves on by the full
    // interval, so that the last start no longer holds back the next.
    if (util->msSinceLastStart() >= 0)
        util->advanceClockForTest(KCirroServiceUtil::StartIntervalMs);
    if (mgr->isConnected())
        mgr->onDisconnected();
    // Answers the calls still waiting with an error, so that none of them reaches a receiver of
    // the next test.
    mgr->onPenddingCallbackErrorResponse();
    drainEvents();
}

bool fireStartCheck()
{
    QTimer *timer = ToviClientMgr::instance()->cirroServiceUtil()->startCheckTimer();
    // One second, on a precise timer: a coarse one fires up to 5 % early.
    if (!timer->isActive() || !timer->isSingleShot() || timer->interval() != 1000 || timer->timerType() != Qt::PreciseTimer) {
        qWarning("the one-second check is not armed as a precise single shot of 1000 ms (active %d, single %d, %d ms, type %d)",
                 timer->isActive(), timer->isSingleShot(), timer->interval(), int(timer->timerType()));
        return false;
    }
    // Listens before the timer is started, so that the signal cannot be missed.
    QSignalSpy fired(ToviClientMgr::instance()->cirroServiceUtil(), &KCirroServiceUtil::sigStartCirroTiming);
    timer->start(0);
    const bool ok = fired.wait(2000);
    // start(0) also replaced the interval. Without this, the next call would find 0 ms and report
    // the timer as wrongly armed.
    timer->setInterval(1000);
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
    // Handling an event may post another, so several passes follow such a chain; their fixed
    // number keeps this from running on without end.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace DispatchFixture
