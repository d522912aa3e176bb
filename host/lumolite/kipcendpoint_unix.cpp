// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "kipcendpoint.h"

#include "kxloggerlite.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace KIpcEndpoint {

namespace {

QString runtimeDirectory()
{
    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // A variable that names a missing folder counts as unset. socketPath() and
    // preparePrivateDirectory() both decide by this result, so a server prepares the private
    // folder in the same cases in which a client looks there.
    if (!runtimeDir.isEmpty() && QFileInfo(runtimeDir).isDir())
        return runtimeDir;
    return QString();
}

// Every connection attempt resolves the path again (the reconnection timer ticks for the life of
// the host): a folder that stays unsafe is named once, not every tick.
void warnOnce(const QString &path, const QString &problem)
{
    static QMutex mutex;
    static QSet<QString> warned;
    {
        QMutexLocker locker(&mutex);
        // Keyed by folder and reason together: a folder that is refused later for another reason
        // is named again. The lock covers only this set, not the writing of the log.
        if (warned.contains(path + problem))
            return;
        warned.insert(path + problem);
    }
    const std::wstring module(L"lumolite");
    if (KxLoggerLite::isEnabled(module, KxLoggerLite::Warning))
        KxLoggerLite::writeWarning(module,
                                   QStringLiteral("KIpcEndpoint: refusing the endpoint folder %1: %2; set XDG_RUNTIME_DIR or remove it")
                                       .arg(path, problem)
                                       .toStdWString());
}

} // namespace

QString privateDirectory()
{
    // Named by the effective uid, the same one privateDirectoryProblem() compares the owner with.
    return QDir(QDir::tempPath()).absoluteFilePath(QStringLiteral("tovi-%1").arg(uint(::geteuid())));
}

QString privateDirectoryProblem(const QString &path)
{
    struct stat st;
    // lstat() looks at the link itself. With stat() a symbolic link would be judged by the folder
    // it points to and the link test below could never match. A missing folder is no problem here,
    // since preparePrivateDirectory() may still create it; any other failure is reported as the
    // reason.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return errno == ENOENT ? QString() : QString::fromLocal8Bit(std::strerror(errno));
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("it is a symbolic link");
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("it is not a directory");
    if (st.st_uid != ::geteuid())
        return QStringLiteral("it belongs to user %1").arg(uint(st.st_uid));
    // A single group or other bit is enough: 0700 passes, 0750 is refused and shown as "750",
    // three octal digits padded with zeros.
    if (st.st_mode & (S_IRWXG | S_IRWXO))
        return QStringLiteral("it is open to other users (mode %1)").arg(uint(st.st_mode & 0777), 3, 8, QLatin1Char('0'));
    return QString();
}

QString socketPath(const QString &name)
{
    const QString serverName = endpointName(name);
    // One slash anywhere makes the name a path, which skips both the runtime directory and the
    // folder check.
    if (serverName.contains(QLatin1Char('/')))
        return serverName;
    const QString runtimeDir = runtimeDirectory();
    if (!runtimeDir.isEmpty())
        return QDir(runtimeDir).absoluteFilePath(serverName);
    const QString dir = privateDirectory();
    // Checked at every call, as the folder can change between two attempts. A folder that does not
    // exist passes, and the path returned then leads to nothing until a server creates it.
    const QString problem = privateDirectoryProblem(dir);
    if (!problem.isEmpty()) {
        warnOnce(dir, problem);
        return QString();
    }
    return QDir(dir).absoluteFilePath(serverName);
}

bool preparePrivateDirectory(const QString &name, QString *why)
{
    const QString serverName = endpointName(name);
    if (serverName.contains(QLatin1Char('/')) || !runtimeDirectory().isEmpty())
        return true;
    const QString dir = privateDirectory();
    const QByteArray encoded = QFile::encodeName(dir);
    // An existing folder is the usual case after the first start, so EEXIST is no failure.
    // Creating first and checking afterwards means that whatever stands at the path, new or old,
    // is judged by the same test; the umask can only take bits away from 0700.
    if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST) {
        if (why)
            *why = QStringLiteral("cannot create %1: %2").arg(dir, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    const QString problem = privateDirectoryProblem(dir);
    if (!problem.isEmpty()) {
        if (why)
            *why = QStringLiteral("refusing %1: %2").arg(dir, problem);
        return false;
    }
    return true;
}

uint currentUid()
{
    return uint(::geteuid());
}

bool peerUid(qintptr connection, uint *uid)
{
    ucred cred;
    socklen_t len = sizeof(cred);
    // The kernel supplies these credentials, not the peer's messages. On failure uid is left
    // untouched.
    if (::getsockopt(int(connection), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof(cred))
        return false;
    *uid = uint(cred.uid);
    return true;
}

bool isServerListening(const QString &serverName)
{
    const QByteArray path = QFile::encodeName(socketPath(serverName));
    sockaddr_un addr;
    std::memset(&addr, 0, sizeof(addr));
    addr.sun_family = AF_UNIX;
    // socketPath() gives an empty path for a refused folder, which therefore counts as nobody
    // listening.
    if (path.isEmpty() || path.size() >= int(sizeof(addr.sun_path)))
        return false;
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));

    // The probe is a real connection: a server that accepts it sees a client that leaves without
    // sending anything.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr));
    } while (rc < 0 && errno == EINTR);
    // A full backlog (EAGAIN) still means somebody listens.
    const bool listening = rc == 0 || errno == EAGAIN || errno == EINPROGRESS;
    ::close(fd);
    return listening;
}

} // namespace KIpcEndpoint
