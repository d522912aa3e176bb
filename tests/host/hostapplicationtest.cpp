// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// A host of each application class an office application may have, with the assistant server
// running. The hosts' own application classes (KApplication, KGuiApplication) reach it through
// the library, and so does a plain Qt application object once the host services are attached to
// it; without them every call fails, and a warning says why, once. The class is chosen by
// TOVI_TEST_APPLICATION, attaching by TOVI_TEST_ATTACH_SERVICES=1, one CTest run each.

#include <toviclient/toviclient.h>

#include <lumolite/kcloudsvrproxy.h>
#include <lumolite/khostservices.h>
#ifndef TOVI_TEST_WITHOUT_GUI
#include <lumolitegui/kguiapplication.h>
#include <lumolitewidgets/kapplication.h>
#endif

#include "logcapture.h"
#include "refserverprocess.h"
#include "resultcollector.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <memory>

namespace {
struct ChannelDeleter {
    void operator()(tovi::ICopilotNotify *channel) const { DestroyCopilotChannel(channel); }
};
using RequestChannel = std::unique_ptr<tovi::ICopilotRequestNotify, ChannelDeleter>;

QString applicationClass()
{
    const QString name = qEnvironmentVariable("TOVI_TEST_APPLICATION");
    return name.isEmpty() ? QStringLiteral("KApplication") : name;
}

bool attachesHostServices()
{
    return qEnvironmentVariableIntValue("TOVI_TEST_ATTACH_SERVICES") == 1;
}

bool classOffersHostServices()
{
    return applicationClass().startsWith(QLatin1Char('K'));
}

bool offersHostServices()
{
    return classOffersHostServices() || attachesHostServices();
}

QObject *objectOf(KHostServices *services)
{
    return dynamic_cast<QObject *>(services);
}

std::unique_ptr<QCoreApplication> makeApplication(const QString &name, int &argc, char **argv)
{
#ifndef TOVI_TEST_WITHOUT_GUI
    if (name == QLatin1String("KApplication"))
        return std::make_unique<KApplication>(argc, argv);
    if (name == QLatin1String("KGuiApplication"))
        return std::make_unique<KGuiApplication>(argc, argv);
    if (name == QLatin1String("QApplication"))
        return std::make_unique<QApplication>(argc, argv);
    if (name == QLatin1String("QGuiApplication"))
        return std::make_unique<QGuiApplication>(argc, argv);
#endif
    if (name == QLatin1String("QCoreApplication"))
        return std::make_unique<QCoreApplication>(argc, argv);
    return nullptr;
}

const QString kUnreachable = QStringLiteral("the assistant server cannot be reached: ");
} // namespace

class HostApplicationTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void servicesAreFoundThroughTheApplicationObject();
    void requestReachesTheServerOnlyThroughHostServices();
    void attachedServicesEndWithTheirObject();

private:
    RefServerProcess m_server;
};

void HostApplicationTest::initTestCase()
{
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    m_server.exportEndpoint();
    InitErrorMessageResource();
}

void HostApplicationTest::cleanupTestCase()
{
    m_server.stop();
}

void HostApplicationTest::servicesAreFoundThroughTheApplicationObject()
{
    QCoreApplication *app = QCoreApplication::instance();
    QCOMPARE(QLatin1String(app->metaObject()->className()), applicationClass());
    KHostServices *services = KHostServices::instance();
    QCOMPARE(services != nullptr, offersHostServices());
    if (!services)
        return;
    QVERIFY(services->cloudSvrProxy());
    QVERIFY(services->getDcInfo());
    QVERIFY(services->translator());
    QVERIFY(services->getAccountSDK());
    // One set per application: attaching again, or to a class that offers its own, hands back
    // the set the library already finds.
    QCOMPARE(KHostServices::attachTo(app), services);
    QCOMPARE(KHostServices::instance(), services);
    if (classOffersHostServices()) {
        QCOMPARE(objectOf(services), app);
    } else {
        // Owned by the application object: they end with it.
        QVERIFY(objectOf(services));
        QCOMPARE(objectOf(services)->parent(), app);
    }
}

void HostApplicationTest::requestReachesTheServerOnlyThroughHostServices()
{
    LogCapture log;
    ResultCollector collector;
    RequestChannel channel(CreateCopilotRequestChannel());
    tovi::ToviIpcArg arg;
    arg.action = QStringLiteral("ping");
    arg.argMap.insert(QStringLiteral("question"), QStringLiteral("hello"));
    arg.argMap.insert(QStringLiteral("ref_scenario"), QStringLiteral("stream"));
    arg.argMap.insert(QStringLiteral("ref_count"), 3);
    const QString first =
        channel->asyncCall(QStringLiteral("copilotIpcCall"), Q_ARG(tovi::ToviIpcArg, arg), &collector, QStringLiteral("onResult"));
    QVERIFY(!first.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(collector.finalCountFor(first), 1, 5000);
    const QList<ResultCollector::Entry> entries = collector.entriesFor(first);

    if (offersHostServices()) {
        // The answer streams: three pieces in order, the last one final.
        QCOMPARE(entries.size(), 3);
        for (int i = 0; i < entries.size(); ++i) {
            const tovi::ToviIpcResult &result = entries.at(i).result;
            QCOMPARE(result.state, 0);
            QCOMPARE(result.resultMap.value(QStringLiteral("error_code")).toString(), QString());
            QCOMPARE(result.resultMap.value(QStringLiteral("msg_finished")).toBool(), i == 2);
            const QJsonObject data = QJsonDocument::fromJson(result.resultMap.value(QStringLiteral("data")).toString().toUtf8()).object();
            QCOMPARE(data.value(QStringLiteral("index")).toInt(), i);
            QVERIFY(!data.value(QStringLiteral("text")).toString().isEmpty());
        }
        QCOMPARE(log.count(kUnreachable), 0);
        return;
    }

    const tovi::ToviIpcResult result = entries.last().result;
    QCOMPARE(result.state, int(tovi::StateIpcUnconnected));
    QCOMPARE(result.resultMap.value(QStringLiteral("error_message")).toString(), QStringLiteral("FailedOnIpcUnconnected"));
    // A second call fails the same way without a second warning.
    const QString second =
        channel->asyncCall(QStringLiteral("copilotIpcCall"), Q_ARG(tovi::ToviIpcArg, arg), &collector, QStringLiteral("onResult"));
    QTRY_COMPARE_WITH_TIMEOUT(collector.finalCountFor(second), 1, 5000);
    QCOMPARE(collector.entriesFor(second).last().result.state, int(tovi::StateIpcUnconnected));
    const QStringList warnings = log.texts(QStringLiteral("toviclient"));
    QCOMPARE(log.count(kUnreachable), 1);
    // The warning names what is missing and how a plain application gets it.
    const QString expected = kUnreachable +
        QStringLiteral("the application object (%1) offers no host services; attach them with "
                       "KHostServices::attachTo(app) or make it a KCoreApplication, KGuiApplication or KApplication")
            .arg(applicationClass());
    QVERIFY2(log.contains(expected), qPrintable(warnings.join(QLatin1Char('\n'))));
}

// Attached services live no longer than their object: once it is gone nothing finds them, only
// the application's thread may attach anew, and a new set is found as the first was.
void HostApplicationTest::attachedServicesEndWithTheirObject()
{
    if (!attachesHostServices())
        QSKIP("the application object's services are its own");
    QCoreApplication *app = QCoreApplication::instance();
    delete objectOf(KHostServices::instance());
    QCOMPARE(KHostServices::instance(), nullptr);

    LogCapture log;
    KHostServices *fromWorker = reinterpret_cast<KHostServices *>(quintptr(1));
    std::unique_ptr<QThread> worker(QThread::create([&fromWorker, app] { fromWorker = KHostServices::attachTo(app); }));
    worker->start();
    QVERIFY(worker->wait(5000));
    QCOMPARE(fromWorker, nullptr);
    QCOMPARE(KHostServices::instance(), nullptr);
    QVERIFY2(log.contains(QStringLiteral("KHostServices::attachTo: called outside the application object's thread")),
             qPrintable(log.texts(QStringLiteral("lumolite")).join(QLatin1Char('\n'))));
    QCOMPARE(KHostServices::attachTo(nullptr), nullptr);

    KHostServices *again = KHostServices::attachTo(app);
    QVERIFY(again);
    QCOMPARE(KHostServices::instance(), again);
    QVERIFY(again->cloudSvrProxy());
}

int main(int argc, char *argv[])
{
    QStandardPaths::setTestModeEnabled(true);
    // Never a server of its own through the host's start when the test's server is gone.
    if (!qEnvironmentVariableIsSet("TOVI_ASSISTANT_SERVER"))
        qputenv("TOVI_ASSISTANT_SERVER", "/nonexistent/tovi-assistant-server");
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::unique_ptr<QCoreApplication> app = makeApplication(applicationClass(), argc, argv);
    if (!app) {
        qCritical("unknown application class %s", qPrintable(applicationClass()));
        return 2;
    }
    if (attachesHostServices())
        KHostServices::attachTo(app.get());
    HostApplicationTest tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "hostapplicationtest.moc"
