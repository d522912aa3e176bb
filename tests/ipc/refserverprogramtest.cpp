// tovi-reference-server as a person runs it: its help, its endpoint rules and its settings.

#include "toviipcclient.h"

#include "refserverprocess.h"
#include "resultcollector.h"
#include "tovitestmain.h"

#include <lumolite/kipcendpoint.h>

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
QString send(ToviIpcClient &client, ResultCollector *receiver, const QVariantMap &args)
{
    QObject::connect(&client, &ToviIpcClient::resultReceived, receiver, &ResultCollector::onResult,
                     Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    tovi::ToviIpcArg arg;
    arg.action = QStringLiteral("ref.action");
    arg.argMap = args;
    return client.asynCall(QStringLiteral("copilotIpcCall"), Q_ARG(tovi::ToviIpcArg, arg), QString());
}

} // namespace

class RefServerProgramTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void helpDocumentsTheScenarios();
    void badArgumentsAreUsageErrors_data();
    void badArgumentsAreUsageErrors();
    void liveEndpointIsLeftAlone();
    void staleSocketIsReplaced();
    void serverWideSettings();
};

void RefServerProgramTest::helpDocumentsTheScenarios()
{
    QTemporaryDir dir;
    QByteArray out;
    QCOMPARE(RefServerProcess::runOnce({QStringLiteral("--help")}, dir.path(), &out), 0);
    for (const char *scenario : {"result", "stream", "many", "service_code", "msg_failed", "state", "exception", "missing_field", "drop",
                                 "garbage", "oversized", "push_without_task", "undeclared_method", "ref_delay_ms", "--set"})
        QVERIFY2(out.contains(scenario), scenario);
}

void RefServerProgramTest::badArgumentsAreUsageErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addRow("--set without =") << QStringList{QStringLiteral("--set"), QStringLiteral("novalue")};
    QTest::addRow("unknown option") << QStringList{QStringLiteral("--frobnicate")};
}

void RefServerProgramTest::badArgumentsAreUsageErrors()
{
    QFETCH(QStringList, args);
    QTemporaryDir dir;
    QByteArray out;
    QCOMPARE(RefServerProcess::runOnce(args, dir.path(), &out), 2);
    QVERIFY(!QFile::exists(QDir(dir.path()).filePath(QStringLiteral("_TOVI_SERVER_IPC_"))));
}

void RefServerProgramTest::liveEndpointIsLeftAlone()
{
    RefServerProcess first;
    QVERIFY2(first.start(), qPrintable(first.errorString()));
    QByteArray out;
    QCOMPARE(RefServerProcess::runOnce({}, first.runtimeDir(), &out), 1);
    QVERIFY2(out.contains("already answers on " + QFile::encodeName(first.socketPath())), out.constData());
    // The first server still serves.
    QVERIFY(KIpcEndpoint::isServerListening(first.socketPath()));
    first.exportEndpoint();
    ToviIpcClient client;
    QVERIFY(client.tryConnectToServer());
    ResultCollector c;
    send(client, &c, {});
    QTRY_COMPARE(c.count(), 1);
    QCOMPARE(c.last().result.state, 0);
}

void RefServerProgramTest::staleSocketIsReplaced()
{
    RefServerProcess server;
    // A socket file that nobody answers on: bound, then its owner went away.
    const QByteArray path = QFile::encodeName(server.socketPath());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ::strncpy(addr.sun_path, path.constData(), sizeof(addr.sun_path) - 1);
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)), 0);
    ::close(fd);
    QVERIFY(QFile::exists(server.socketPath()));
    QVERIFY(!KIpcEndpoint::isServerListening(server.socketPath()));
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    QVERIFY(KIpcEndpoint::isServerListening(server.socketPath()));
}

void RefServerProgramTest::serverWideSettings()
{
    RefServerProcess server;
    RefServerProcess::Options options;
    options.settings = QStringList{QStringLiteral("scenario=state"), QStringLiteral("state=6")};
    QVERIFY2(server.start(options), qPrintable(server.errorString()));
    server.exportEndpoint();
    ToviIpcClient client;
    QVERIFY(client.tryConnectToServer());
    ResultCollector c;
    send(client, &c, {});
    // A request's own "ref_" setting wins over the server's.
    send(client, &c, {{QStringLiteral("ref_scenario"), QStringLiteral("result")}});
    QTRY_COMPARE(c.count(), 2);
    QCOMPARE(c.entries.at(0).result.state, 6);
    QCOMPARE(c.entries.at(1).result.state, 0);
}

TOVI_TEST_MAIN(RefServerProgramTest)
#include "refserverprogramtest.moc"
