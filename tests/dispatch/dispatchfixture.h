// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_TESTS_DISPATCH_DISPATCHFIXTURE_H
#define TOVI_TESTS_DISPATCH_DISPATCHFIXTURE_H

#include <lumolite/kcloudsvrproxy.h>

#include <toviclient/tovitypes.h>

#include <QPointer>
#include <QString>
#include <QTemporaryDir>

class ResultCollector;
class ToviClientMgr;
class KCirroServiceUtil;

/// A cloud-service proxy the test controls: it says whether the process runs and counts the
/// start requests instead of starting anything.
class FakeCloudSvrProxy : public KCloudSvrProxy
{
    Q_OBJECT
public:
    using KCloudSvrProxy::KCloudSvrProxy;

    bool checkCirroRunning() override { return running; }
    void startCirroProcess(const QString &args, bool silent) override;

    bool running = false;
    int startRequests = 0;
    QString lastArgs;
    bool lastSilent = true;
};

/// Base of the dispatch test cases: installs a FakeCloudSvrProxy on the application for the
/// whole run, resets the manager before every test and puts the host's own proxy back at the end.
/// The assistant server's endpoint is moved into a runtime folder of the test's own, so that a
/// server started by another test program never answers this one.
class DispatchTestCase : public QObject
{
    Q_OBJECT
protected:
    static ToviClientMgr *mgr();
    static KCirroServiceUtil *util();
    /// A call through the manager, as every channel makes it, delivered to receiver's onResult.
    static QString call(ResultCollector *receiver, const QString &action, const QVariantMap &argMap = QVariantMap(),
                        const QString &taskId = QString());

    /// The host of the current test: with or without a cloud-service proxy, and whether that
    /// proxy says the process runs. Read from the "withProxy" and "cirroRunning" data columns.
    void useHostSettingOfRow();

    FakeCloudSvrProxy m_proxy;

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();

private:
    QPointer<KCloudSvrProxy> m_hostProxy;
    QTemporaryDir m_runtimeDir;
};

/// Puts the process-wide client manager and the host back into a known state between tests:
/// nothing waiting, not connected, the 30-second start limit lapsed, the one-second check
/// disarmed, and the given proxy (null: none) installed on the application.
namespace DispatchFixture {

void installProxy(KCloudSvrProxy *proxy);
void reset();

/// Fires the armed one-second check now, through its real timer and connections, instead of
/// waiting for it. Fails the test when it is not armed with one second.
bool fireStartCheck();

/// A request record.
tovi::ToviIpcArg arg(const QString &action, const QVariantMap &argMap = QVariantMap());

/// Lets every queued delivery run, so that a result that should not come has had its chance.
void drainEvents();

} // namespace DispatchFixture

#endif
