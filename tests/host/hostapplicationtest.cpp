// A host of each application class an office application may have, with the assistant server
// running. The hosts' own application classes (KApplication, KGuiApplication) reach it through
// the library; a plain Qt application object offers no host services, so every call fails, and a
// warning says why, once. The class is chosen by TOVI_TEST_APPLICATION, one CTest run each.

#include <toviclient/toviclient.h>

#include <lumolite/kcloudsvrproxy.h>
#include <lumolite/khostservices.h>
#include <lumolitegui/kguiapplication.h>
#include <lumolitewidgets/kapplication.h>

#include "logcapture.h"
#include "refserverprocess.h"
#include "resultcollector.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTest>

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

bool offersHostServices()
{
    return applicationClass().startsWith(QLatin1Char('K'));
}

std::unique_ptr<QCoreApplication> makeApplication(const QString &name, int &argc, char **argv)
{
    if (name == QLatin1String("KApplication"))
        return std::make_unique<KApplication>(argc, argv);
    if (name == QLatin1String("KGuiApplication"))
        return std::make_unique<KGuiApplication>(argc, argv);
    if (name == QLatin1String("QApplication"))
        return std::make_unique<QApplication>(argc, argv);
    if (name == QLatin1String("QGuiApplication"))
        return std::make_unique<QGuiApplication>(argc, argv);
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
    QCOMPARE(QLatin1String(QCoreApplication::instance()->metaObject()->className()), applicationClass());
    KHostServices *services = KHostServices::instance();
    QCOMPARE(services != nullptr, offersHostServices());
    if (!services)
        return;
    QVERIFY(services->cloudSvrProxy());
    QVERIFY(services->getDcInfo());
    QVERIFY(services->translator());
    QVERIFY(services->getAccountSDK());
}

void HostApplicationTest::requestReachesTheServerOnlyThroughHostServices()
{
    LogCapture log;
    ResultCollector collector;
    RequestChannel channel(CreateCopilotRequestChannel());
    tovi::ToviIpcArg arg;
    arg.action = QStringLiteral("ping");
    arg.argMap.insert(QStringLiteral("question"), QStringLiteral("hello"));
    const QString first =
        channel->asyncCall(QStringLiteral("copilotIpcCall"), Q_ARG(tovi::ToviIpcArg, arg), &collector, QStringLiteral("onResult"));
    QVERIFY(!first.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(collector.finalCountFor(first), 1, 5000);
    const tovi::ToviIpcResult result = collector.entriesFor(first).last().result;

    if (offersHostServices()) {
        QCOMPARE(result.state, 0);
        QCOMPARE(result.resultMap.value(QStringLiteral("error_code")).toString(), QString());
        const QJsonObject data = QJsonDocument::fromJson(result.resultMap.value(QStringLiteral("data")).toString().toUtf8()).object();
        QCOMPARE(data.value(QStringLiteral("action")).toString(), QStringLiteral("ping"));
        QVERIFY(!data.value(QStringLiteral("text")).toString().isEmpty());
        QCOMPARE(log.count(kUnreachable), 0);
        return;
    }

    QCOMPARE(result.state, int(tovi::StateIpcUnconnected));
    QCOMPARE(result.resultMap.value(QStringLiteral("error_message")).toString(), QStringLiteral("FailedOnIpcUnconnected"));
    // A second call fails the same way without a second warning.
    const QString second =
        channel->asyncCall(QStringLiteral("copilotIpcCall"), Q_ARG(tovi::ToviIpcArg, arg), &collector, QStringLiteral("onResult"));
    QTRY_COMPARE_WITH_TIMEOUT(collector.finalCountFor(second), 1, 5000);
    QCOMPARE(collector.entriesFor(second).last().result.state, int(tovi::StateIpcUnconnected));
    const QStringList warnings = log.texts(QStringLiteral("toviclient"));
    QCOMPARE(log.count(kUnreachable), 1);
    QVERIFY2(log.contains(kUnreachable + QStringLiteral("the application object (%1) offers no host services").arg(applicationClass())),
             qPrintable(warnings.join(QLatin1Char('\n'))));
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
    HostApplicationTest tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "hostapplicationtest.moc"
