// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// The endpoint a server name stands for, on every system: TOVI_IPC_ENDPOINT in place of the
// assistant server's name, a named pipe on Windows, and the test of whether somebody answers.

#include <lumolite/kipcendpoint.h>

#include "tovitestmain.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

/// Sets or clears an environment variable while it lives.
class EnvironmentOverride
{
public:
    EnvironmentOverride(const char *name, const QByteArray &value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_saved(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~EnvironmentOverride()
    {
        if (m_had)
            qputenv(m_name, m_saved);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    bool m_had;
    QByteArray m_saved;
};

/// Where a plain name resolves without any override: a pipe on Windows, the runtime folder here.
QString plainEndpoint(const QString &runtimeDir, const QString &name)
{
#ifdef Q_OS_WIN
    Q_UNUSED(runtimeDir);
    return QStringLiteral("\\\\.\\pipe\\") + name;
#else
    return QDir(runtimeDir).filePath(name);
#endif
}

/// The user this test runs as, told without the code under test where the system allows.
uint ownUser()
{
#ifdef Q_OS_WIN
    return KIpcEndpoint::currentUid();
#else
    return uint(::geteuid());
#endif
}

/// The system's handle of an open file (no socket, no pipe).
qintptr fileHandle(QFile &file)
{
#ifdef Q_OS_WIN
    return qintptr(::_get_osfhandle(file.handle()));
#else
    return qintptr(file.handle());
#endif
}

} // namespace

class KIpcEndpointNameTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void overrideStandsForTheAssistantServerOnly_data();
    void overrideStandsForTheAssistantServerOnly();
    void listeningFollowsTheServer();
    void peerIsToldAtBothEnds();
};

void KIpcEndpointNameTest::overrideStandsForTheAssistantServerOnly_data()
{
    QTest::addColumn<QString>("serverName");
    QTest::addColumn<QByteArray>("override"); // null: not set
    QTest::addColumn<QString>("expectedName"); // resolved as a plain name
    QTest::addRow("no override") << QStringLiteral("_TOVI_SERVER_IPC_") << QByteArray() << QStringLiteral("_TOVI_SERVER_IPC_");
    QTest::addRow("empty override") << QStringLiteral("_TOVI_SERVER_IPC_") << QByteArray("") << QStringLiteral("_TOVI_SERVER_IPC_");
    QTest::addRow("override") << QStringLiteral("_TOVI_SERVER_IPC_") << QByteArray("tovi-own") << QStringLiteral("tovi-own");
    QTest::addRow("another server's name") << QStringLiteral("upstream") << QByteArray("tovi-own") << QStringLiteral("upstream");
}

void KIpcEndpointNameTest::overrideStandsForTheAssistantServerOnly()
{
    QFETCH(QString, serverName);
    QFETCH(QByteArray, override);
    QFETCH(QString, expectedName);
    QTemporaryDir runtime;
    const EnvironmentOverride runtimeDir("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    const EnvironmentOverride endpoint("TOVI_IPC_ENDPOINT", override);
    QCOMPARE(KIpcEndpoint::endpointName(serverName), expectedName);
    QCOMPARE(KIpcEndpoint::socketPath(serverName), plainEndpoint(runtime.path(), expectedName));
}

// A server listening at the overridden endpoint is found there, and only while it listens.
void KIpcEndpointNameTest::listeningFollowsTheServer()
{
    QTemporaryDir runtime;
    const EnvironmentOverride runtimeDir("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    const QByteArray own = "tovi-name-" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    const EnvironmentOverride endpoint("TOVI_IPC_ENDPOINT", own);
    const QString name = QStringLiteral("_TOVI_SERVER_IPC_");
    QVERIFY(!KIpcEndpoint::isServerListening(name));
    {
        QLocalServer server;
        QVERIFY2(server.listen(KIpcEndpoint::socketPath(name)), qPrintable(server.errorString()));
        QVERIFY(KIpcEndpoint::isServerListening(name));
        // The plain name, not overridden, is another endpoint: nobody answers there.
        const EnvironmentOverride none("TOVI_IPC_ENDPOINT", QByteArray());
        QVERIFY(!KIpcEndpoint::isServerListening(name));
    }
    QVERIFY(!KIpcEndpoint::isServerListening(name));
}

// The client learns who runs the server (the channel's check), the server who runs the client
// (the recording proxy's); a handle that is no connection tells nobody.
void KIpcEndpointNameTest::peerIsToldAtBothEnds()
{
    QTemporaryDir runtime;
    const EnvironmentOverride runtimeDir("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    const QString name = QStringLiteral("tovi-peer-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QLocalServer server;
    QVERIFY2(server.listen(KIpcEndpoint::socketPath(name)), qPrintable(server.errorString()));
    QLocalSocket client;
    client.connectToServer(KIpcEndpoint::socketPath(name));
    QVERIFY(client.waitForConnected(5000));
    QVERIFY(server.waitForNewConnection(5000));
    QLocalSocket *accepted = server.nextPendingConnection();
    QVERIFY(accepted);

    uint uid = ownUser() + 1;
    QVERIFY(KIpcEndpoint::peerUid(client.socketDescriptor(), &uid));
    QCOMPARE(uid, ownUser());
    uid = ownUser() + 1;
    QVERIFY(KIpcEndpoint::peerUid(accepted->socketDescriptor(), &uid));
    QCOMPARE(uid, ownUser());
    QCOMPARE(KIpcEndpoint::currentUid(), ownUser());

    QFile file(runtime.filePath(QStringLiteral("plain")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(!KIpcEndpoint::peerUid(fileHandle(file), &uid));
}

TOVI_TEST_MAIN(KIpcEndpointNameTest)
#include "kipcendpointnametest.moc"
