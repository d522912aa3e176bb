// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// tovi-reference-server as a person runs it: its help, its endpoint rules and its settings.

#include "toviipcclient.h"

#include "refserverprocess.h"
#include "resultcollector.h"
#include "tovitestmain.h"

#include <lumolite/kipcendpoint.h>

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#ifndef Q_OS_WIN
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace {
// Sends one "ref.action" request whose map carries the "ref_" settings for the server, and returns
// what asynCall() gives without waiting. The answer reaches the receiver later, once the caller
// lets events run, as the QTRY macros do.
QString send(ToviIpcClient &client, ResultCollector *receiver, const QVariantMap &args)
{
    // Unique, because a test may call this twice with the same client and receiver: a second
    // connection would record each later result twice, and serverWideSettings() counts on exactly
    // two. Queued, so that the receiver's slot runs from its own thread's event loop and not
    // inside the client's code.
    QObject::connect(&client, &ToviIpcClient::resultReceived, receiver, &ResultCollector::onResult,
                     Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    tovi::ToviIpcArg arg;
    arg.action = QStringLiteral("ref.action");
    arg.argMap = args;
    return client.asynCall(QStringLiteral("copilotIpcCall"), Q_ARG(tovi::ToviIpcArg, arg), QString());
}

} // namespace

// The tests work in two ways. Commands that end by themselves go through runOnce(), which gives
// their exit status and output. Tests of a serving process call start(), then exportEndpoint() so
// that a client finds this server, and only then connect a ToviIpcClient.
class RefServerProgramTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void helpDocumentsTheScenarios();
    void badArgumentsAreUsageErrors_data();
    void badArgumentsAreUsageErrors();
    void versionIsOneLine();
    void idleExitEndsTheServerOnceNoClientIsConnected();
    void liveEndpointIsLeftAlone();
    void staleSocketIsReplaced();
    void serverWideSettings();
};

void RefServerProgramTest::helpDocumentsTheScenarios()
{
    QTemporaryDir dir;
    QByteArray out;
    QCOMPARE(RefServerProcess::runOnce({QStringLiteral("--help")}, dir.path(), &out), 0);
    // The list mixes scenario names, a request setting and options, and the word that is missing
    // becomes the failure message. It only asks that each is mentioned, so the help's wording and
    // layout may change freely.
    for (const char *scenario : {"result", "stream", "many", "service_code", "msg_failed", "state", "exception", "missing_field",
                                 "undecodable", "drop", "write_close", "garbage", "oversized", "push_without_task", "undeclared_method",
                                 "ref_delay_ms", "--set", "--idle-exit SECONDS", "--version"})
        QVERIFY2(out.contains(scenario), scenario);
}

// Each message is only the middle of the printed line: the test adds the program's name before it
// and the hint to --help after it.
void RefServerProgramTest::badArgumentsAreUsageErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    QTest::addRow("--set without =") << QStringList{QStringLiteral("--set"), QStringLiteral("novalue")}
                                     << QStringLiteral("--set wants KEY=VALUE, not 'novalue'");
    QTest::addRow("--set of an unknown key") << QStringList{QStringLiteral("--set"), QStringLiteral("senario=stream")}
                                             << QStringLiteral("unknown setting 'senario' for --set");
    QTest::addRow("--set without value") << QStringList{QStringLiteral("--set")} << QStringLiteral("option '--set' needs a value");
    QTest::addRow("unknown option") << QStringList{QStringLiteral("--frobnicate")} << QStringLiteral("unknown option '--frobnicate'");
    // The valid options in front, one with a separate value and one with "=", must be accepted
    // without hiding the bad one that follows them.
    QTest::addRow("unknown option after good ones")
        << QStringList{QStringLiteral("--name"), QStringLiteral("x"), QStringLiteral("--idle-exit=5"), QStringLiteral("-q")}
        << QStringLiteral("unknown option '-q'");
    QTest::addRow("argument") << QStringList{QStringLiteral("stream")} << QStringLiteral("unexpected argument 'stream'");
    QTest::addRow("flag with a value") << QStringList{QStringLiteral("--exit-with-parent=yes")}
                                       << QStringLiteral("option '--exit-with-parent' takes no value");
    // Zero is a number but is refused, with the same message as text that is no number at all. The
    // value is quoted as it was typed.
    QTest::addRow("idle-exit zero") << QStringList{QStringLiteral("--idle-exit"), QStringLiteral("0")}
                                    << QStringLiteral("--idle-exit needs a number of seconds above 0, not '0'");
    // --record has its file and its --upstream here, so --idle-exit is the only thing left to
    // object to.
    QTest::addRow("idle-exit of a recording proxy")
        << QStringList{QStringLiteral("--record"), QStringLiteral("r.jsonl"),     QStringLiteral("--upstream"),
                       QStringLiteral("u"),        QStringLiteral("--idle-exit"), QStringLiteral("5")}
        << QStringLiteral("--record takes no --idle-exit");
    QTest::addRow("idle-exit text") << QStringList{QStringLiteral("--idle-exit=soon")}
                                    << QStringLiteral("--idle-exit needs a number of seconds above 0, not 'soon'");
}

void RefServerProgramTest::badArgumentsAreUsageErrors()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QByteArray out;
    // Status 2 sets a wrong command line apart from the 1 of an endpoint that is already taken.
    QCOMPARE(RefServerProcess::runOnce(args, dir.path(), &out), 2);
    QVERIFY(!QFile::exists(QDir(dir.path()).filePath(QStringLiteral("_TOVI_SERVER_IPC_"))));
    // One line that says what was wrong, not the whole help.
    QCOMPARE(QString::fromUtf8(out), QStringLiteral("tovi-reference-server: %1 (see --help)\n").arg(message));
}

void RefServerProgramTest::versionIsOneLine()
{
    QTemporaryDir dir;
    QByteArray out;
    QCOMPARE(RefServerProcess::runOnce({QStringLiteral("--version")}, dir.path(), &out), 0);
    QVERIFY2(out.startsWith("tovi-reference-server ") && out.count('\n') == 1, out.constData());
    // "tovi-reference-server " is 22 characters long, so index 22 is the first character of the
    // version. It exists because the line above has found the prefix and a newline after it.
    QVERIFY2(QChar::fromLatin1(out.at(22)).isDigit(), out.constData());
}

void RefServerProgramTest::idleExitEndsTheServerOnceNoClientIsConnected()
{
    RefServerProcess server;
    RefServerProcess::Options options;
    // A fraction of a second is allowed, which keeps the test short.
    options.extraArguments = QStringList{QStringLiteral("--idle-exit"), QStringLiteral("0.3")};
    QVERIFY2(server.start(options), qPrintable(server.errorString()));
    server.exportEndpoint();
    {
        // The block limits the client's life: its end closes the connection, and only from then on
        // may the server count as idle.
        ToviIpcClient client;
        QVERIFY(client.tryConnectToServer());
        ResultCollector c;
        // An answer held back for longer than the idle time: a connected client keeps the
        // server, however quiet the connection.
        send(client, &c, {{QStringLiteral("ref_delay_ms"), QStringLiteral("900")}});
        // The answer takes 900 ms, three times the idle time of 300 ms, so a server that measured
        // traffic rather than connections would have ended before it.
        QTRY_COMPARE(c.count(), 1);
        QCOMPARE(c.last().result.state, 0);
        QVERIFY(server.isRunning());
    }
    // The client is gone: the server ends and frees the endpoint.
    QTRY_VERIFY_WITH_TIMEOUT(!server.isRunning(), 5000);
    QVERIFY(!QFile::exists(server.socketPath()));
}

void RefServerProgramTest::liveEndpointIsLeftAlone()
{
    RefServerProcess first;
    QVERIFY2(first.start(), qPrintable(first.errorString()));
    QByteArray out;
    // With no arguments the second server wants the default endpoint of the same folder, finds it
    // taken and ends by itself, which is why runOnce() can wait for it.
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
#ifdef Q_OS_WIN
    QSKIP("POSIX only: a named pipe leaves no file behind when its server goes");
#else
    // Not started yet: the object only supplies the path here, so that the dead socket can be put
    // in place first.
    RefServerProcess server;
    // A socket file that nobody answers on: bound, then its owner went away.
    const QByteArray path = QFile::encodeName(server.socketPath());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // Zeroed, and filled with at most one byte less than the field holds, so the path always ends
    // in a null byte.
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ::strncpy(addr.sun_path, path.constData(), sizeof(addr.sun_path) - 1);
    // bind() alone creates the socket file. Closing the descriptor does not remove it, and as
    // nothing listens, connecting to it is refused.
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)), 0);
    ::close(fd);
    QVERIFY(QFile::exists(server.socketPath()));
    // Both checks secure the starting point: without a file, or with a live server behind it, the
    // start below would prove nothing about replacing.
    QVERIFY(!KIpcEndpoint::isServerListening(server.socketPath()));
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    QVERIFY(KIpcEndpoint::isServerListening(server.socketPath()));
#endif
}

void RefServerProgramTest::serverWideSettings()
{
    RefServerProcess server;
    RefServerProcess::Options options;
    // These hold for each request that brings no setting of its own, so a plain one is answered
    // with state 6.
    options.settings = QStringList{QStringLiteral("scenario=state"), QStringLiteral("state=6")};
    QVERIFY2(server.start(options), qPrintable(server.errorString()));
    server.exportEndpoint();
    ToviIpcClient client;
    QVERIFY(client.tryConnectToServer());
    ResultCollector c;
    send(client, &c, {});
    // A request's own "ref_" setting wins over the server's.
    send(client, &c, {{QStringLiteral("ref_scenario"), QStringLiteral("result")}});
    // Both answers are awaited before the entries are read, which are expected in the order of the
    // requests: the plain one gives 6, and the one asking for "result" gives 0 although state=6 is
    // still set for the server.
    QTRY_COMPARE(c.count(), 2);
    QCOMPARE(c.entries.at(0).result.state, 6);
    QCOMPARE(c.entries.at(1).result.state, 0);
}

TOVI_TEST_MAIN(RefServerProgramTest)
#include "refserverprogramtest.moc"
