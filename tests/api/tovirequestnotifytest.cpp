// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "tovirequestnotify.h"
#include "toviclientmgr.h"

#include "tovitestmain.h"

#include <QTest>

#include <memory>

namespace {
int g_plainCalls = 0;
// A plain function cannot capture a local counter, so it counts in a global one.
void plainListener()
{
    ++g_plainCalls;
}
} // namespace

class ToviRequestNotifyTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void configurationIsEmptyWithoutRemoteConfiguration();
    void refusedRegistrationsLeaveTheListUnchanged();
    void listenerOutlivesTheChannelThatRegisteredIt();
    void listenerUnregisteredThroughAnotherChannel();
};

// Qt Test runs this before each test function, so the calls counted in one do not show up in the
// next.
void ToviRequestNotifyTest::init()
{
    g_plainCalls = 0;
}

void ToviRequestNotifyTest::configurationIsEmptyWithoutRemoteConfiguration()
{
    ToviRequestNotify channel;
    QCOMPARE(channel.getCommonConfig(), QVariantMap());
    QCOMPARE(channel.getCopilotEntryConfig(QVariantMap{{QStringLiteral("component"), QStringLiteral("writer")}}), QVariantMap());
    QCOMPARE(channel.getCopilotSceneConfig(QVariantMap{{QStringLiteral("component"), QStringLiteral("writer")}}), QVariantMap());
}

void ToviRequestNotifyTest::refusedRegistrationsLeaveTheListUnchanged()
{
    ToviClientMgr *mgr = ToviClientMgr::instance();
    ToviRequestNotify channel;
    QObject receiver;
    // The manager is shared by the whole process, so the tests compare with the count at their
    // start, not with zero.
    const int before = mgr->configListenerCount();
    channel.registerConfigChangedCallback(nullptr, plainListener);
    // The second ground for refusal: the receiver is valid but the function object is empty. The
    // unregister calls below repeat both cases.
    channel.registerConfigChangedCallback(&receiver, std::function<void()>());
    QCOMPARE(mgr->configListenerCount(), before);
    channel.unregisterConfigChangedCallback(nullptr, plainListener);
    channel.unregisterConfigChangedCallback(&receiver, std::function<void()>());
    QCOMPARE(mgr->configListenerCount(), before);
}

void ToviRequestNotifyTest::listenerOutlivesTheChannelThatRegisteredIt()
{
    ToviClientMgr *mgr = ToviClientMgr::instance();
    QObject receiver;
    const int before = mgr->configListenerCount();
    {
        auto channel = std::make_unique<ToviRequestNotify>();
        // The channel is destroyed at the closing brace, so the checks below show that the
        // registration does not depend on its lifetime.
        channel->registerConfigChangedCallback(&receiver, plainListener);
    }
    QCOMPARE(mgr->configListenerCount(), before + 1);
    // Stands in for a real configuration change. The count is read without running the event loop,
    // so the listener has to be called before this returns.
    mgr->onRcsEntryConfigChanged();
    QCOMPARE(g_plainCalls, 1);
    ToviRequestNotify().unregisterConfigChangedCallback(&receiver, plainListener);
    QCOMPARE(mgr->configListenerCount(), before);
}

void ToviRequestNotifyTest::listenerUnregisteredThroughAnotherChannel()
{
    ToviClientMgr *mgr = ToviClientMgr::instance();
    ToviRequestNotify first;
    ToviRequestNotify second;
    QObject receiver;
    int lambdaCalls = 0;
    const int before = mgr->configListenerCount();
    first.registerConfigChangedCallback(&receiver, [&lambdaCalls] { ++lambdaCalls; });
    // Each lambda expression has a type of its own, so this one cannot be matched with the
    // registered one: the receiver has to be enough to find the listener.
    second.unregisterConfigChangedCallback(&receiver, [] {});
    QCOMPARE(mgr->configListenerCount(), before);
    mgr->onRcsEntryConfigChanged();
    QCOMPARE(lambdaCalls, 0);
}

TOVI_TEST_MAIN(ToviRequestNotifyTest)
#include "tovirequestnotifytest.moc"
