// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// tovi-cli as a process with no server, a stale endpoint, or a server that does not behave: the
// library's own error results, the deadline, and the server started on demand.

#include "clirun.h"
#include "fakeendpoint.h"
#include "refserverprocess.h"
#include "tovitestmain.h"

#include <toviclient/toviclient.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace CliTest;

// Runs the real tovi-cli in a private endpoint folder and judges it by exit code, output and time
// taken. A test leaves the folder empty, puts a FakeEndpoint on its socket, or uses a real
// reference server in a folder of its own. init() clears the shared folder between tests. Where a
// fake server is used, it must listen before run() starts the program.
class ToviCliEndpointTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void noServerGivesTheLibrarysErrorAsJsonLine();
    void noServerWritesTheLocalisedMessage();
    void misbehavingServerEndsWithoutCrashOrHang_data();
    void misbehavingServerEndsWithoutCrashOrHang();
    void hangingServerEndsAtTimeout();
    void libraryLinesOnlyWhenVerbose_data();
    void libraryLinesOnlyWhenVerbose();
    void endpointDirPicksTheFolderForOneRun();
    void startsTheServerWhenNoneListens_data();
    void startsTheServerWhenNoneListens();

private:
    CliRun run(const QStringList &arguments, const QMap<QString, QString> &environment = {})
    {
        return m_endpoint.run(arguments, environment);
    }
    QString socketPath() const { return m_endpoint.socketPath(); }

    // Shared by all tests of the class, so whatever one leaves in it would reach the next; init()
    // is there to prevent that.
    PrivateEndpoint m_endpoint;
};

// A failure here ends the whole run, so a program that was not built shows as one clear message
// instead of a failure in test after test.
void ToviCliEndpointTest::initTestCase()
{
    QVERIFY(m_endpoint.isValid());
    QVERIFY2(QFileInfo(QStringLiteral(TOVI_CLI_PATH)).isExecutable(), TOVI_CLI_PATH);
}

// Qt Test calls this before each test function and before each row of a data-driven one.
void ToviCliEndpointTest::init()
{
    m_endpoint.clear();
}

// With the folder empty there is no socket to connect to, and the library itself makes the final
// result. With --json that result goes to standard output like one from a server.
void ToviCliEndpointTest::noServerGivesTheLibrarysErrorAsJsonLine()
{
    const CliRun result = run({QStringLiteral("call"), QStringLiteral("ping"), QStringLiteral("k=v"), QStringLiteral("--json")});
    QVERIFY(result.finished);
    QCOMPARE(result.status, QProcess::NormalExit);
    // Exit 4: the server could not be reached, apart from an error the service answered (1).
    QCOMPARE(result.exitCode, 4);

    // Trimming takes off the final newline, which would otherwise count as a second, empty line.
    const QList<QByteArray> lines = result.out.trimmed().split('\n');
    QCOMPARE(lines.size(), 1);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(lines.first(), &error);
    QVERIFY2(error.error == QJsonParseError::NoError, lines.first().constData());
    const QJsonObject line = document.object();
    // QJsonObject gives its keys sorted, hence this order. Comparing the full list also catches a
    // member too many.
    QCOMPARE(line.keys(), (QStringList{QStringLiteral("resultMap"), QStringLiteral("state"), QStringLiteral("taskId")}));
    QVERIFY(!line.value(QStringLiteral("taskId")).toString().isEmpty());
    QCOMPARE(line.value(QStringLiteral("state")).toInt(), int(tovi::StateIpcUnconnected));
    const QJsonObject map = line.value(QStringLiteral("resultMap")).toObject();
    QCOMPARE(map.value(QStringLiteral("error_code")).toString(), QStringLiteral("400"));
    QCOMPARE(map.value(QStringLiteral("error_message")).toString(), QStringLiteral("FailedOnIpcUnconnected"));
    QCOMPARE(map.value(QStringLiteral("msg_finished")).toString(), QStringLiteral("true"));
    // The task id stands both in the line and in the map, and the two must agree.
    QCOMPARE(map.value(QStringLiteral("taskId")).toString(), line.value(QStringLiteral("taskId")).toString());
}

// The same failure without --json: standard output stays empty, so a script reading it gets no
// error text as an answer.
void ToviCliEndpointTest::noServerWritesTheLocalisedMessage()
{
    const CliRun result = run({QStringLiteral("call"), QStringLiteral("ping")});
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 4);
    QVERIFY2(result.out.isEmpty(), result.out.constData());

    QString expected;
    // The wording is asked of the library at run time and not written down here. The test and the
    // program must therefore use the same language.
    GetErrorMessage(QStringLiteral("400"), expected, 0);
    const QString err = QString::fromUtf8(result.err);
    // Exactly one newline, so the explanation is a single line.
    QCOMPARE(err.count(QLatin1Char('\n')), 1);
    QVERIFY2(err.startsWith(QLatin1String("tovi-cli: ") + expected), qPrintable(err));
    QVERIFY2(err.contains(QLatin1String("FailedOnIpcUnconnected")), qPrintable(err));
}

// The behaviour travels as an int and is cast back in the test, so the enum needs no registration
// as a meta type.
void ToviCliEndpointTest::misbehavingServerEndsWithoutCrashOrHang_data()
{
    QTest::addColumn<int>("behaviour");
    QTest::addColumn<QString>("output");
    QTest::addRow("drops, people") << int(FakeEndpoint::Drop) << QString();
    QTest::addRow("drops, json") << int(FakeEndpoint::Drop) << QStringLiteral("--json");
    QTest::addRow("nonsense, people") << int(FakeEndpoint::Nonsense) << QString();
    QTest::addRow("nonsense, json") << int(FakeEndpoint::Nonsense) << QStringLiteral("--json");
}

// Either way of failing is accepted, since it depends on the server's behaviour whether the
// connection breaks or the deadline comes first. What counts is a normal exit in time with an
// explanation.
void ToviCliEndpointTest::misbehavingServerEndsWithoutCrashOrHang()
{
    QFETCH(int, behaviour);
    QFETCH(QString, output);

    FakeEndpoint endpoint{FakeEndpoint::Behaviour(behaviour)};
    QVERIFY2(endpoint.listen(socketPath()), qPrintable(endpoint.errorString()));

    QStringList arguments{QStringLiteral("call"), QStringLiteral("ping"), QStringLiteral("--timeout"), QStringLiteral("3")};
    // The plain rows carry an empty string, which must not be passed on as an argument of its own.
    if (!output.isEmpty())
        arguments.append(output);
    QElapsedTimer elapsed;
    elapsed.start();
    const CliRun result = run(arguments);
    QVERIFY(result.finished);
    QCOMPARE(result.status, QProcess::NormalExit);
    // The connection broke (5), or the deadline passed (3); never more than the deadline.
    QVERIFY2(result.exitCode == 5 || result.exitCode == 3, qPrintable(QString::number(result.exitCode)));
    // The deadline given is 3 seconds; the rest up to 10 is room for starting and ending the
    // process on a slow machine.
    QVERIFY(elapsed.elapsed() < 10000);
    QVERIFY2(!result.err.isEmpty(), "the failure is explained on standard error");
    // Only a broken connection with --json promises a final line in JSON. The last line is taken,
    // as results may come before it.
    if (result.exitCode == 5 && !output.isEmpty()) {
        const QJsonObject line = QJsonDocument::fromJson(result.out.trimmed().split('\n').last()).object();
        QCOMPARE(line.value(QStringLiteral("state")).toInt(), int(tovi::StateIpcDisconnected));
        QCOMPARE(line.value(QStringLiteral("resultMap")).toObject().value(QStringLiteral("msg_finished")).toString(),
                 QStringLiteral("true"));
    }
}

// The server accepts the test's socket path but gives no answer, so nothing except the deadline
// can end the run.
void ToviCliEndpointTest::hangingServerEndsAtTimeout()
{
    FakeEndpoint endpoint(FakeEndpoint::Hang);
    QVERIFY2(endpoint.listen(socketPath()), qPrintable(endpoint.errorString()));

    QElapsedTimer elapsed;
    elapsed.start();
    const CliRun result = run({QStringLiteral("call"), QStringLiteral("ping"), QStringLiteral("--timeout"), QStringLiteral("0.5")});
    QVERIFY(result.finished);
    QCOMPARE(result.status, QProcess::NormalExit);
    QCOMPARE(result.exitCode, 3);
    // The lower bound shows that the program did wait its half second and did not fail early for
    // another reason with the same exit code.
    QVERIFY(elapsed.elapsed() >= 500);
    QVERIFY2(result.err.contains("no final result within 0.5 s"), result.err.constData());
}

// The option column holds words split at spaces. The word "first" is no option but a mark for the
// test, which moves the argument added last to the front.
void ToviCliEndpointTest::libraryLinesOnlyWhenVerbose_data()
{
    QTest::addColumn<QString>("option");
    // -v: the requests and results; -vv: the library's lines as well.
    QTest::addColumn<bool>("traffic");
    QTest::addColumn<bool>("library");
    QTest::addRow("quiet") << QString() << false << false;
    QTest::addRow("-v") << QStringLiteral("-v") << true << false;
    QTest::addRow("--verbose") << QStringLiteral("--verbose") << true << false;
    QTest::addRow("-vv") << QStringLiteral("-vv") << true << true;
    QTest::addRow("--verbose twice") << QStringLiteral("--verbose --verbose") << true << true;
    QTest::addRow("-v before the command, -v after") << QStringLiteral("-v first -v") << true << true;
}

// Sorts the lines of standard error by their beginning and compares what is there with the level
// of verbosity asked for.
void ToviCliEndpointTest::libraryLinesOnlyWhenVerbose()
{
    QFETCH(QString, option);
    QFETCH(bool, traffic);
    QFETCH(bool, library);

    // Nonsense on the wire: the host channel warns (category "lumolite") and the library logs.
    FakeEndpoint endpoint(FakeEndpoint::Nonsense);
    QVERIFY2(endpoint.listen(socketPath()), qPrintable(endpoint.errorString()));
    QStringList arguments{QStringLiteral("call"), QStringLiteral("ping"), QStringLiteral("--timeout"), QStringLiteral("3")};
    for (const QString &word : option.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // For "-v first -v" the first -v is appended, the mark moves it before "call", and the
        // second -v is appended. The result is "-v call ping --timeout 3 -v", which must count as
        // two.
        if (word == QLatin1String("first"))
            arguments.prepend(arguments.takeLast());
        else
            arguments.append(word);
    }
    const CliRun result = run(arguments);
    QVERIFY(result.finished);
    QCOMPARE(result.status, QProcess::NormalExit);

    const QStringList lines = QString::fromUtf8(result.err).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY(!lines.isEmpty());
    QStringList libraryLines;
    QStringList trafficLines;
    // A line without the program's prefix counts as the library's. One with the prefix and a time
    // such as "[0.012 s]" is traffic. The program's own failure message has the prefix but no time
    // and falls in neither list.
    for (const QString &line : lines) {
        if (!line.startsWith(QLatin1String("tovi-cli: ")))
            libraryLines.append(line);
        else if (line.contains(QRegularExpression(QStringLiteral("^tovi-cli: \\[\\d+\\.\\d{3} s\\] "))))
            trafficLines.append(line);
    }
    // The request left; the fake server never answers it, so the one result is the library's
    // own failure of the connection.
    QCOMPARE(trafficLines.size(), traffic ? 2 : 0);
    if (traffic) {
        // The braces are empty because the call gives ping no parameters. The request must come
        // before its result.
        QVERIFY2(trafficLines.at(0).contains(QRegularExpression(QStringLiteral("\\] sent ping \\{\\} as task \\S+$"))),
                 qPrintable(trafficLines.at(0)));
        QVERIFY2(trafficLines.at(1).contains(QLatin1String("] result {\"taskId\":")), qPrintable(trafficLines.at(1)));
    }
    // Without the second -v a single foreign line is a failure, and the checks below do not apply.
    if (!library) {
        QVERIFY2(libraryLines.isEmpty(), qPrintable(libraryLines.join(QLatin1Char('\n'))));
        return;
    }
    const QString all = libraryLines.join(QLatin1Char('\n'));
    // Three sources are looked for one by one, so a handler that lets through just some of them is
    // noticed.
    QVERIFY2(all.contains(QLatin1String("lumolite: KIPCClientChannel: ")), qPrintable(all));
    QVERIFY2(all.contains(QLatin1String("tovisdk: ")), qPrintable(all));
    QVERIFY2(all.contains(QLatin1String("toviclient: ")), qPrintable(all));
}

// The reference server runs in its own runtime folder, not in that of m_endpoint, so the program
// can reach it through the option alone.
void ToviCliEndpointTest::endpointDirPicksTheFolderForOneRun()
{
    RefServerProcess server;
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    // The environment names an empty folder; the option wins for this run.
    const CliRun found = run({QStringLiteral("call"), QStringLiteral("ping"), QStringLiteral("--endpoint-dir"), server.runtimeDir()});
    QVERIFY(found.finished);
    QCOMPARE(found.exitCode, 0);
    QVERIFY2(found.out.startsWith("Hello!"), found.out.constData());
    // The option must also work before the command and in the form with "=".
    const CliRun before = run({QStringLiteral("--endpoint-dir=") + server.runtimeDir(), QStringLiteral("call"), QStringLiteral("ping")});
    QCOMPARE(before.exitCode, 0);

    // Without the option the same call fails again, which shows that the earlier runs stored
    // nothing for later ones.
    const CliRun elsewhere = run({QStringLiteral("call"), QStringLiteral("ping")});
    QVERIFY(elsewhere.finished);
    QCOMPARE(elsewhere.exitCode, 4);
}

// The second column decides how the program learns of the folder: from --endpoint-dir or from
// XDG_RUNTIME_DIR.
void ToviCliEndpointTest::startsTheServerWhenNoneListens_data()
{
    QTest::addColumn<bool>("staleSocketFile");
    QTest::addColumn<bool>("byOption");
    QTest::addRow("no socket file") << false << false;
    QTest::addRow("a socket file nobody answers on") << true << false;
    QTest::addRow("in the folder of --endpoint-dir") << false << true;
}

// Puts a small shell script in the server's place, lets tovi-cli start it, and stops the server
// before checking anything about the run.
void ToviCliEndpointTest::startsTheServerWhenNoneListens()
{
    QFETCH(bool, staleSocketFile);
    QFETCH(bool, byOption);

    // The host's cloud-service start runs TOVI_ASSISTANT_SERVER; this one, named as the
    // reference server, notes its process id and arguments so that the test can check them and
    // stop the server it caused.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString pidFile = dir.filePath(QStringLiteral("server.pid"));
    const QString argumentsFile = dir.filePath(QStringLiteral("server.arguments"));
    const QString script = dir.filePath(QStringLiteral("tovi-reference-server"));
    QFile file(script);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A chatty server: what it writes must not end up in tovi-cli's output.
    file.write("#!/bin/sh\necho $$ > '" + pidFile.toUtf8() + "'\necho \"$*\" > '" + argumentsFile.toUtf8() +
               "'\necho 'server says hello'\necho 'server warns' >&2\nexec '" + RefServerProcess::program().toUtf8() + "' \"$@\"\n");
    // The script must be written out and closed before it is run.
    file.close();
    // Without the right to execute it, the script could not be started as a program.
    QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    if (staleSocketFile) {
        // What a killed server leaves: the socket file, bound once, with nobody listening.
        const QByteArray path = QFile::encodeName(dir.filePath(endpointName));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
        ::close(fd);
        // Closing a Unix socket leaves its file in the folder. This makes sure that the row really
        // begins with such a leftover.
        QVERIFY(QFileInfo::exists(dir.filePath(endpointName)));
    }

    QStringList arguments{QStringLiteral("call"), QStringLiteral("ping"), QStringLiteral("--json"), QStringLiteral("--timeout"),
                          QStringLiteral("10")};
    QMap<QString, QString> environment{{QStringLiteral("TOVI_ASSISTANT_SERVER"), script}};
    // With the option, XDG_RUNTIME_DIR is not pointed at the folder, so a server found there
    // proves that the option reached the start as well.
    if (byOption)
        arguments << QStringLiteral("--endpoint-dir") << dir.path();
    else
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
    const CliRun result = run(arguments, environment);
    bool ok = false;
    QFile pid(pidFile);
    // The script writes $$ and then uses exec, which keeps the process id, so the number in the
    // file is that of the server itself. If the file is missing, "ok" stays false.
    const qint64 serverPid = pid.open(QIODevice::ReadOnly) ? pid.readAll().trimmed().toLongLong(&ok) : 0;
    // The server is stopped before the checks, because a failing QVERIFY returns at once and would
    // leave it running. The number must be above zero: kill() with 0 would signal the test's own
    // process group.
    if (ok && serverPid > 0)
        ::kill(pid_t(serverPid), SIGTERM);

    QVERIFY2(ok, "the server was started");
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);
    const QList<QJsonObject> lines = jsonLines(result.out);
    // One line of JSON and no more: the script's "server says hello" would show up here if the
    // server shared the program's standard output.
    QCOMPARE(lines.size(), 1);
    QCOMPARE(resultValue(lines.first(), "msg_finished"), QStringLiteral("true"));
    // Likewise "server warns" must not reach the program's standard error.
    QVERIFY2(result.err.isEmpty(), result.err.constData());
    // A reference server started on demand ends once idle instead of running for ever.
    QFile started(argumentsFile);
    QVERIFY(started.open(QIODevice::ReadOnly));
    // The script notes its arguments joined by spaces, so this compares the complete list and an
    // additional argument fails too.
    QCOMPARE(started.readAll().trimmed(), QByteArray("--idle-exit 600"));
}

TOVI_TEST_MAIN(ToviCliEndpointTest)
#include "tovicliendpointtest.moc"
