// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "serverlifecycle.h"

#include "serverpidfile.h"

#include <lumolite/kipcendpoint.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <sys/stat.h>
#include <unistd.h>

namespace refserver {

namespace {

// How long --stop waits for the server to end after asking it to.
constexpr int StopWaitMs = 10000;

const char program[] = "tovi-reference-server";

void say(FILE *stream, const QString &text)
{
    std::fprintf(stream, "%s: %s\n", program, qPrintable(text));
    std::fflush(stream);
}

/// What the endpoint's pid file says, checked against the process it names.
struct Owner {
    PidRecord record;
    /// The pid file names a live tovi-reference-server of this user that wrote it.
    bool verified = false;
    /// The pid file was read, whatever its process is now.
    bool hasRecord = false;
    QString why;
};

QString executableName(qint64 pid)
{
    // The link's target; " (deleted)" follows it when the program was rebuilt since it started.
    QString target = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
    const QString deleted = QStringLiteral(" (deleted)");
    if (target.endsWith(deleted))
        target.chop(deleted.size());
    return QFileInfo(target).fileName();
}

Owner ownerOf(const QString &socketPath)
{
    Owner owner;
    if (!ServerPidFile::read(ServerPidFile::pathFor(socketPath), &owner.record, &owner.why))
        return owner;
    owner.hasRecord = true;
    const qint64 pid = owner.record.pid;
    struct stat st;
    if (ServerPidFile::startTicksOf(pid) != owner.record.startTicks) {
        owner.why = QStringLiteral("process %1 of the pid file has ended").arg(pid);
    } else if (::stat(QFile::encodeName(QStringLiteral("/proc/%1").arg(pid)).constData(), &st) != 0 || st.st_uid != ::getuid()) {
        owner.why = QStringLiteral("process %1 of the pid file belongs to another user").arg(pid);
    } else if (executableName(pid) != QLatin1String(program)) {
        owner.why = QStringLiteral("process %1 of the pid file is not a %2").arg(pid).arg(QLatin1String(program));
    } else {
        owner.verified = true;
    }
    return owner;
}

QString sinceText(const PidRecord &record)
{
    return record.since.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'"));
}

bool waitForEnd(const PidRecord &record)
{
    QElapsedTimer elapsed;
    elapsed.start();
    const struct timespec step = {0, 20 * 1000 * 1000};
    while (ServerPidFile::startTicksOf(record.pid) == record.startTicks) {
        if (elapsed.hasExpired(StopWaitMs))
            return false;
        ::nanosleep(&step, nullptr);
    }
    return true;
}

// The socket path of the endpoint; empty (said) when its private folder is not safe to look in.
QString endpointPath(const QString &serverName)
{
    const QString socketPath = KIpcEndpoint::socketPath(serverName);
    if (socketPath.isEmpty())
        say(stderr,
            QStringLiteral("no safe folder for the endpoint: %1")
                .arg(KIpcEndpoint::privateDirectoryProblem(KIpcEndpoint::privateDirectory())));
    return socketPath;
}

} // namespace

int reportStatus(const QString &serverName)
{
    const QString socketPath = endpointPath(serverName);
    if (socketPath.isEmpty())
        return 3;
    const bool listening = KIpcEndpoint::isServerListening(socketPath);
    const Owner owner = ownerOf(socketPath);
    if (listening && owner.verified) {
        say(stdout,
            QStringLiteral("a server runs on %1 (pid %2) since %3").arg(socketPath).arg(owner.record.pid).arg(sinceText(owner.record)));
        return 0;
    }
    if (listening) {
        say(stdout, QStringLiteral("a server answers on %1, but not one this program started (%2)").arg(socketPath, owner.why));
        return 0;
    }
    if (owner.hasRecord && !owner.verified) {
        say(stdout, QStringLiteral("no server runs on %1 (%2; its pid file is left over)").arg(socketPath, owner.why));
        return 1;
    }
    say(stdout, QStringLiteral("no server runs on %1").arg(socketPath));
    return 3;
}

int stopServer(const QString &serverName)
{
    const QString socketPath = endpointPath(serverName);
    if (socketPath.isEmpty())
        return 1;
    const bool listening = KIpcEndpoint::isServerListening(socketPath);
    const Owner owner = ownerOf(socketPath);
    if (!owner.verified) {
        if (listening) {
            say(stderr, QStringLiteral("a server answers on %1, but %2; leaving it alone").arg(socketPath, owner.why));
            return 1;
        }
        say(stdout, QStringLiteral("no server runs on %1").arg(socketPath));
        return 0;
    }
    // A server that has not listened yet, or has already closed, is stopped all the same: the
    // pid file is only there while its server lives.
    if (::kill(pid_t(owner.record.pid), SIGTERM) != 0 && errno != ESRCH) {
        say(stderr, QStringLiteral("cannot stop process %1: %2").arg(owner.record.pid).arg(QString::fromLocal8Bit(std::strerror(errno))));
        return 1;
    }
    if (!waitForEnd(owner.record)) {
        say(stderr,
            QStringLiteral("the server on %1 (pid %2) did not end within %3 s")
                .arg(socketPath)
                .arg(owner.record.pid)
                .arg(StopWaitMs / 1000));
        return 1;
    }
    say(stdout, QStringLiteral("stopped the server on %1 (pid %2)").arg(socketPath).arg(owner.record.pid));
    return 0;
}

} // namespace refserver
