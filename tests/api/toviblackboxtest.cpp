// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// A host application's view of the library: only the public headers, the exported functions and
// the host's own services.

#include <toviclient/toviclient.h>

#include <lumolite/kcloudsvrproxy.h>
#include <lumolite/kcoreapplication.h>

#include "resultcollector.h"
#include "tovitestmain.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// A host whose cloud-service process is not running and never comes up.
class AbsentCloudService : public KCloudSvrProxy
{
public:
    using KCloudSvrProxy::KCloudSvrProxy;
    bool checkCirroRunning() override { return false; }
    void startCirroProcess(const QString &, bool) override { ++startRequests; }
    int startRequests = 0;
};

struct ChannelDeleter {
    void operator()(tovi::ICopilotNotify *channel) const { DestroyCopilotChannel(channel); }
};
using RequestChannel = std::unique_ptr<tovi::ICopilotRequestNotify, ChannelDeleter>;

tovi::ToviIpcArg chatArg(const QString &action)
{
    tovi::ToviIpcArg arg;
    arg.action = action;
    arg.argMap.insert(QStringLiteral("data"), QStringLiteral("{\"q\":\"hello\"}"));
    return arg;
}

} // namespace

class ToviBlackboxTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void requestChannelsAreDistinctAndDestroyable();
    void requestOnTheRequestChannelDoesNothing();
    void errorMessageLookup();
    void callsWithoutServerEndWithAFinalError();

private:
    AbsentCloudService *m_cloud = nullptr;
};

void ToviBlackboxTest::initTestCase()
{
    m_cloud = new AbsentCloudService(this);
    KCoreApplication::instance()->setCloudSvrProxy(m_cloud);
}

void ToviBlackboxTest::requestChannelsAreDistinctAndDestroyable()
{
    RequestChannel first(CreateCopilotRequestChannel());
    RequestChannel second(CreateCopilotRequestChannel());
    QVERIFY(first);
    QVERIFY(second);
    QVERIFY(first.get() != second.get());
    DestroyCopilotChannel(nullptr);
    first.reset();
    // The other channel is unaffected by its sibling's destruction.
    QCOMPARE(second->getCommonConfig(), QVariantMap());
    QCOMPARE(second->getCopilotEntryConfig(QVariantMap{{QStringLiteral("component"), QStringLiteral("writer")}}), QVariantMap());
}

void ToviBlackboxTest::requestOnTheRequestChannelDoesNothing()
{
    RequestChannel channel(CreateCopilotRequestChannel());
    int calls = 0;
    const QString taskId = channel->request(chatArg(QStringLiteral("chat")), [&calls](const QString &, const tovi::ToviIpcResult &) {
        ++calls;
        return true;
    });
    QVERIFY(taskId.isEmpty());
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCOMPARE(calls, 0);
}

void ToviBlackboxTest::errorMessageLookup()
{
    QString message = QStringLiteral("stale");
    GetErrorMessage(QStringLiteral("400426004"), message, 0);
    QCOMPARE(message, QStringLiteral("Please upload documents within 500 pages(400426004)"));
    GetErrorMessage(QStringLiteral("51006"), message, 2);
    QCOMPARE(message,
             QStringLiteral(
                 "I am still studying and cannot analyze this data for the time being, please try to using a different dataset(51006)"));
}

// Without a server every call is parked; the second call joins the start the first one asked
// for, and the check one second after that start fails both: each receiver gets its final error
// result, queued, under the identifier asyncCall returned - also the one whose channel is already
// destroyed.
void ToviBlackboxTest::callsWithoutServerEndWithAFinalError()
{
    ResultCollector collector;
    QString firstId;
    QElapsedTimer sinceStart;
    sinceStart.start();
    {
        RequestChannel gone(CreateCopilotRequestChannel());
        firstId = gone->asyncCall(QStringLiteral("copilotIpcCall"), Q_ARG(tovi::ToviIpcArg, chatArg(QStringLiteral("chat"))), &collector,
                                  QStringLiteral("onResult"));
    }
    RequestChannel channel(CreateCopilotRequestChannel());
    const QString secondId = channel->asyncCall(QStringLiteral("copilotIpcCall"), Q_ARG(tovi::ToviIpcArg, chatArg(QStringLiteral("chat"))),
                                                &collector, QStringLiteral("onResult"));
    QVERIFY(!firstId.isEmpty());
    QVERIFY(!secondId.isEmpty());
    QVERIFY(firstId != secondId);
    QCOMPARE(collector.count(), 0); // never inside the caller's stack

    QTRY_COMPARE_WITH_TIMEOUT(collector.count(), 2, 5000);
    // Not before the second the start was given.
    QVERIFY2(sinceStart.elapsed() >= 1000, qPrintable(QString::number(sinceStart.elapsed())));
    QCOMPARE(m_cloud->startRequests, 1);
    for (const QString &id : {firstId, secondId}) {
        QCOMPARE(collector.countFor(id), 1);
        const tovi::ToviIpcResult result = collector.entriesFor(id).constFirst().result;
        QCOMPARE(result.state, 1);
        QCOMPARE(result.resultMap.value(QStringLiteral("error_code")).toString(), QStringLiteral("400"));
        QCOMPARE(result.resultMap.value(QStringLiteral("error_message")).toString(), QStringLiteral("FailedOnIpcUnconnected"));
        QVERIFY(result.resultMap.value(QStringLiteral("msg_finished")).toBool());
        bool ok = false;
        QVERIFY(result.resultMap.value(QStringLiteral("duration")).toString().toLongLong(&ok) >= 0);
        QVERIFY(ok);
    }
}

TOVI_TEST_MAIN(ToviBlackboxTest)
#include "toviblackboxtest.moc"
