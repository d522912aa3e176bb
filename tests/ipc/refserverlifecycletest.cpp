// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// The reference server's life on a shared machine: --status says whether one runs on an
// endpoint and since when, --stop ends that one only and never signals a process its pid file
// does not prove to be it, and a server that ends removes its socket and its pid file.

#include "refserverprocess.h"
#include "tovitestmain.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <unistd.h>

namespace {

// Appends ".pid" to the socket's full path, so two endpoints in one folder have separate pid
// files: "other" has "other.pid" beside it.
QString pidFileOf(const QString &socketPath)
{
    return socketPath + QStringLiteral(".pid");
}

// Gives an empty array for a file that cannot be opened as well as for an empty one. The callers
// compare the result with a pid or count its lines, so a missing file fails there.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &content)
{
    // Removing first makes the content land in a new file: opening an existing path for writing
    // would follow a symbolic link and keep the old file's permissions. The result is ignored
    // because there may be nothing to remove.
    QFile::remove(path);
    QFile file(path);
    // True only when the whole content was taken. The QFile closes on return, which flushes it, so
    // a program started afterwards reads all of it.
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

/// Field 22 of /proc/PID/stat.
QByteArray startTicks(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray line = stat.readAll();
    // The second field is the command name in parentheses, which may itself hold spaces and
    // parentheses, so counting starts after the last ')'. What is left begins with field 3 at
    // index 0, which makes index 19 field 22. A shorter line gives an empty array.
    return line.mid(line.lastIndexOf(')') + 1).simplified().split(' ').value(19);
}

} // namespace

// Each test starts its own servers and then runs the program once more with runOnce() in the same
// runtime folder, as a second user command would. The exit statuses expected here are a contract:
// --status gives 0 when a server answers, 3 when none runs and 1 when only a dead server's record
// is left; --stop gives 0 when it stopped the server or had none to stop, and 1 when it refuses;
// wrong usage gives 2.
class RefServerLifecycleTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void statusAndStopOfNoServer();
    void stopEndsOnlyTheServerOfItsEndpoint();
    void endingRemovesSocketAndPidFile_data();
    void endingRemovesSocketAndPidFile();
    void killedServerLeavesAPidFileTheNextOneReplaces();
    void stopSignalsOnlyWhatThePidFileProves_data();
    void stopSignalsOnlyWhatThePidFileProves();
    void usageErrors_data();
    void usageErrors();
};

void RefServerLifecycleTest::statusAndStopOfNoServer()
{
    QTemporaryDir dir;
    const QString socket = QDir(dir.path()).filePath(QStringLiteral("_TOVI_SERVER_IPC_"));
    QByteArray out;
    // Both commands print the same line here and differ only in their status: 3 lets a script tell
    // "none runs" from a running server, while --stop counts as done.
    QCOMPARE(RefServerProcess::runOnce({QStringLiteral("--status")}, dir.path(), &out), 3);
    QCOMPARE(QString::fromUtf8(out), QStringLiteral("tovi-reference-server: no server runs on %1\n").arg(socket));
    QCOMPARE(RefServerProcess::runOnce({QStringLiteral("--stop")}, dir.path(), &out), 0);
    QCOMPARE(QString::fromUtf8(out), QStringLiteral("tovi-reference-server: no server runs on %1\n").arg(socket));
}

void RefServerLifecycleTest::stopEndsOnlyTheServerOfItsEndpoint()
{
    RefServerProcess main;
    QVERIFY2(main.start(), qPrintable(main.errorString()));
    // An absolute name puts the second socket in the first server's folder, although the second
    // server is started by a RefServerProcess of its own. The commands below can then reach both
    // servers from one runtime folder.
    const QString otherSocket = QDir(main.runtimeDir()).filePath(QStringLiteral("other"));
    RefServerProcess other;
    RefServerOptions options;
    options.extraArguments = QStringList{QStringLiteral("--name"), otherSocket};
    QVERIFY2(other.start(options), qPrintable(other.errorString()));
    QVERIFY(QFile::exists(pidFileOf(main.socketPath())));
    QVERIFY(QFile::exists(pidFileOf(otherSocket)));
    // The first line of the pid file is the bare process number in decimal.
    QCOMPARE(readAll(pidFileOf(otherSocket)).split('\n').first(), QByteArray::number(other.pid()));

    QByteArray out;
    // The bare name "other" is looked up in the runtime folder, so it has to lead to the same
    // endpoint as the absolute path given at the start.
    QCOMPARE(
        RefServerProcess::runOnce({QStringLiteral("--status"), QStringLiteral("--name"), QStringLiteral("other")}, main.runtimeDir(), &out),
        0);
    // The start time cannot be known in advance, so only its shape is checked, while path and pid
    // must match exactly. The path is escaped because characters such as '.' have a meaning of
    // their own in a pattern.
    const QRegularExpression since(QStringLiteral("^tovi-reference-server: a server runs on %1 \\(pid %2\\) since "
                                                  "20\\d\\d-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d UTC\n$")
                                       .arg(QRegularExpression::escape(otherSocket))
                                       .arg(other.pid()));
    QVERIFY2(since.match(QString::fromUtf8(out)).hasMatch(), out.constData());

    QCOMPARE(
        RefServerProcess::runOnce({QStringLiteral("--stop"), QStringLiteral("--name"), QStringLiteral("other")}, main.runtimeDir(), &out),
        0);
    QCOMPARE(QString::fromUtf8(out),
             QStringLiteral("tovi-reference-server: stopped the server on %1 (pid %2)\n").arg(otherSocket).arg(other.pid()));
    // --stop returns once the server has ended, which removed its socket and pid file.
    QVERIFY(!QFile::exists(otherSocket));
    QVERIFY(!QFile::exists(pidFileOf(otherSocket)));
    // Polled, unlike the two files above: this process may notice the server's exit a little after
    // --stop has returned.
    QTRY_VERIFY(!other.isRunning());
    // The server of the default endpoint, in the same folder, runs on.
    QVERIFY(main.isRunning());
    QCOMPARE(RefServerProcess::runOnce({QStringLiteral("--status")}, main.runtimeDir(), &out), 0);
    // The pid shows that it is still the same server which answers, not just that some server
    // does.
    QVERIFY2(out.contains(QStringLiteral("(pid %1)").arg(main.pid()).toUtf8()), out.constData());

    QCOMPARE(RefServerProcess::runOnce({QStringLiteral("--stop")}, main.runtimeDir(), &out), 0);
    QVERIFY(!QFile::exists(main.socketPath()));
    QVERIFY(!QFile::exists(pidFileOf(main.socketPath())));
    QTRY_VERIFY(!main.isRunning());
}

void RefServerLifecycleTest::endingRemovesSocketAndPidFile_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<QStringList>("arguments");
    // By default each of these three signals ends a process on the spot, with no cleanup, so the
    // files disappear only if the server handles the signal itself.
    QTest::addRow("SIGTERM") << int(SIGTERM) << QStringList();
    QTest::addRow("SIGINT, Ctrl-C") << int(SIGINT) << QStringList();
    QTest::addRow("SIGHUP, a closed terminal") << int(SIGHUP) << QStringList();
    // "%EMPTY%" stands for a path that does not exist yet: the rows are built before the test
    // function creates its temporary folder and fills the path in.
    QTest::addRow("SIGTERM, replaying") << int(SIGTERM) << QStringList{QStringLiteral("--replay"), QStringLiteral("%EMPTY%")};
}

void RefServerLifecycleTest::endingRemovesSocketAndPidFile()
{
    QFETCH(int, signal);
    QFETCH(QStringList, arguments);
    QTemporaryDir files;
    const QString empty = files.filePath(QStringLiteral("empty.jsonl"));
    // A recording with its header and no exchanges: replay mode needs no more to listen.
    QVERIFY(writeFile(empty, QByteArrayLiteral("{\"recording\":1,\"started_ms\":0}\n")));
    // Rows without the placeholder pass through unchanged.
    arguments.replaceInStrings(QStringLiteral("%EMPTY%"), empty);

    RefServerProcess server;
    RefServerOptions options;
    options.extraArguments = arguments;
    QVERIFY2(server.start(options), qPrintable(server.errorString()));
    QVERIFY(QFile::exists(server.socketPath()));
    QVERIFY(QFile::exists(pidFileOf(server.socketPath())));
    // Qt keeps one hexadecimal digit for each class of user, with group and others in the last
    // two. A file that only its owner reads and writes has 0x6600, which the mask turns into 0;
    // one that all may read has 0x6644, which leaves 0x0044 and fails.
    QCOMPARE(QFile::permissions(pidFileOf(server.socketPath())) & 0x0077, QFileDevice::Permissions());
    // A result of 0 says only that the signal was sent. The exit is awaited before the files are
    // checked, since the server removes them while it ends.
    QCOMPARE(::kill(pid_t(server.pid()), signal), 0);
    QTRY_VERIFY(!server.isRunning());
    QVERIFY(!QFile::exists(server.socketPath()));
    QVERIFY(!QFile::exists(pidFileOf(server.socketPath())));
}

void RefServerLifecycleTest::killedServerLeavesAPidFileTheNextOneReplaces()
{
    RefServerProcess server;
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    // Kept now because server.pid() names the new process once the same object is started again
    // below.
    const qint64 killed = server.pid();
    server.kill();
    QCOMPARE(readAll(pidFileOf(server.socketPath())).split('\n').first(), QByteArray::number(killed));

    QByteArray out;
    // The status is 1 here rather than the 3 of an empty folder: a record was found, but its
    // process is gone. --stop still succeeds, as there is nothing left to end.
    QCOMPARE(RefServerProcess::runOnce({QStringLiteral("--status")}, server.runtimeDir(), &out), 1);
    QVERIFY2(out.contains(QStringLiteral("process %1 of the pid file has ended").arg(killed).toUtf8()), out.constData());
    QCOMPARE(RefServerProcess::runOnce({QStringLiteral("--stop")}, server.runtimeDir(), &out), 0);

    // The test itself clears nothing away between the two runs, so this start has to cope with
    // whatever the killed server and the --stop after it left behind.
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    QCOMPARE(readAll(pidFileOf(server.socketPath())).split('\n').first(), QByteArray::number(server.pid()));
    QCOMPARE(RefServerProcess::runOnce({QStringLiteral("--status")}, server.runtimeDir(), &out), 0);
}

// The first column picks how the pid file is altered, the second is the text that --stop and
// --status must both print as the reason.
void RefServerLifecycleTest::stopSignalsOnlyWhatThePidFileProves_data()
{
    QTest::addColumn<QString>("forgery");
    QTest::addColumn<QString>("reason");
    QTest::addRow("this test's own process") << QStringLiteral("test") << QStringLiteral("is not a tovi-reference-server");
    // A pid with another start time means that the number was given to a new process, so the
    // recorded one must have ended, even though a process with that number is alive.
    QTest::addRow("the server's number, another start") << QStringLiteral("reused") << QStringLiteral("has ended");
    QTest::addRow("no record") << QStringLiteral("garbage") << QStringLiteral("does not hold a server's record");
    // The content is a correct record here, so only the link itself can cause the refusal.
    QTest::addRow("a symbolic link to a true record") << QStringLiteral("symlink") << QStringLiteral("cannot be read");
    QTest::addRow("no pid file") << QStringLiteral("none") << QStringLiteral("no pid file");
}

void RefServerLifecycleTest::stopSignalsOnlyWhatThePidFileProves()
{
    QFETCH(QString, forgery);
    QFETCH(QString, reason);

    RefServerProcess server;
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    const QString pidFile = pidFileOf(server.socketPath());
    const QByteArray record = readAll(pidFile);
    QList<QByteArray> lines = record.split('\n');
    // Guards the indexes used below. Splitting text that ends in a newline leaves an empty last
    // part, so three complete lines count as 4.
    QCOMPARE(lines.size(), 4);
    QTemporaryDir elsewhere;
    if (forgery == QLatin1String("test")) {
        // Pid and start time both belong to this live process, so the record agrees with itself
        // and only the check of what program it is can refuse it. A --stop that trusted the number
        // would signal this very test.
        lines[0] = QByteArray::number(qint64(::getpid()));
        lines[1] = "start-ticks " + startTicks(::getpid());
        QVERIFY(writeFile(pidFile, lines.join('\n')));
    } else if (forgery == QLatin1String("reused")) {
        // One tick off is enough: with a true value of 5000 the record says 5001, while its pid is
        // still the running server's.
        lines[1] = "start-ticks " + QByteArray::number(startTicks(server.pid()).toULongLong() + 1);
        QVERIFY(writeFile(pidFile, lines.join('\n')));
    } else if (forgery == QLatin1String("garbage")) {
        QVERIFY(writeFile(pidFile, "kill me\n"));
    } else if (forgery == QLatin1String("symlink")) {
        const QString target = elsewhere.filePath(QStringLiteral("record"));
        QVERIFY(writeFile(target, record));
        // QFile::link() does not overwrite an existing name, so the real pid file has to go first.
        QVERIFY(QFile::remove(pidFile));
        QVERIFY(QFile::link(target, pidFile));
    } else {
        QVERIFY(QFile::remove(pidFile));
    }

    QByteArray out;
    // The status is 1 and not the 0 of an empty folder, because a server still answers on the
    // endpoint and was not stopped.
    QCOMPARE(RefServerProcess::runOnce({QStringLiteral("--stop")}, server.runtimeDir(), &out), 1);
    QVERIFY2(out.contains(reason.toUtf8()) && out.contains("leaving it alone"), out.constData());
    // Nothing was signalled: the server still answers, and says so.
    QVERIFY(server.isRunning());
    // --status goes by whether a server answers, so it gives 0 despite the unusable pid file and
    // adds the reason to its text.
    QCOMPARE(RefServerProcess::runOnce({QStringLiteral("--status")}, server.runtimeDir(), &out), 0);
    QVERIFY2(out.contains("a server answers on") && out.contains(reason.toUtf8()), out.constData());
    QVERIFY(server.isRunning());
}

void RefServerLifecycleTest::usageErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    // The messages are compared in full, so this list has to follow the server's own, in names and
    // in order.
    QTest::addRow("unknown scenario")
        << QStringList{QStringLiteral("--set"), QStringLiteral("scenario=strem")}
        << QStringLiteral("unknown scenario 'strem' for --set scenario (known: result, stream, many, echo, "
                          "service_code, msg_failed, state, exception, missing_field, undecodable, drop, write_close, garbage, "
                          "oversized, push_without_task, undeclared_method)");
    // "scenario=drop" is a valid setting, so the error can only come from combining it with
    // --stop.
    QTest::addRow("stop with a setting") << QStringList{QStringLiteral("--stop"), QStringLiteral("--set"), QStringLiteral("scenario=drop")}
                                         << QStringLiteral("--stop takes no other option than --name");
    QTest::addRow("status of a replay") << QStringList{QStringLiteral("--replay"), QStringLiteral("r.jsonl"), QStringLiteral("--status")}
                                        << QStringLiteral("--status takes no other option than --name");
    QTest::addRow("stop and status") << QStringList{QStringLiteral("--stop"), QStringLiteral("--status")}
                                     << QStringLiteral("give either --stop or --status");
    QTest::addRow("stop with a value") << QStringList{QStringLiteral("--stop=now")} << QStringLiteral("option '--stop' takes no value");
}

void RefServerLifecycleTest::usageErrors()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QByteArray out;
    QCOMPARE(RefServerProcess::runOnce(args, dir.path(), &out), 2);
    QCOMPARE(QString::fromUtf8(out), QStringLiteral("tovi-reference-server: %1 (see --help)\n").arg(message));
    // A refused command line must not leave an endpoint behind.
    QVERIFY(!QFile::exists(QDir(dir.path()).filePath(QStringLiteral("_TOVI_SERVER_IPC_"))));
}

TOVI_TEST_MAIN(RefServerLifecycleTest)

#include "refserverlifecycletest.moc"
