// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "kipcclientchannel_p.h"

#include "kipcendpoint.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace KIpcClientChannelPlatform {

uint currentUid()
{
    return KIpcEndpoint::currentUid();
}

bool peerUid(qintptr fd, uint *uid)
{
    return KIpcEndpoint::peerUid(fd, uid);
}

qintptr connectTo(const QByteArray &path, QLocalSocket::LocalSocketError *error, QString *errorText)
{
    sockaddr_un addr;
    std::memset(&addr, 0, sizeof(addr));
    addr.sun_family = AF_UNIX;
    // The path must be strictly shorter than sun_path, so that a zero left by the memset ends it:
    // with the 108 bytes Linux has, 107 are accepted and 108 are refused instead of being cut to
    // another name.
    if (path.isEmpty() || path.size() >= int(sizeof(addr.sun_path))) {
        *error = QLocalSocket::ServerNotFoundError;
        *errorText = QStringLiteral("no usable socket path for the server: \"%1\"").arg(QString::fromLocal8Bit(path));
        return -1;
    }
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        *error = QLocalSocket::SocketResourceError;
        *errorText = QStringLiteral("no socket: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return -1;
    }
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr));
    } while (rc < 0 && errno == EINTR);
    if (rc == 0)
        return fd;
    // Kept before close(), which may overwrite errno; the error code and the wording below both
    // come from this copy.
    const int err = errno;
    ::close(fd);
    switch (err) {
    case ENOENT:
    case ENOTDIR:
        *error = QLocalSocket::ServerNotFoundError;
        break;
    case EACCES:
    case EPERM:
        *error = QLocalSocket::SocketAccessError;
        break;
    case EAGAIN: // backlog full: try again on the next attempt
        *error = QLocalSocket::SocketTimeoutError;
        break;
    // Among others ECONNREFUSED ends here: the socket file exists but nobody listens on it.
    default:
        *error = QLocalSocket::ConnectionRefusedError;
        break;
    }
    *errorText = QStringLiteral("connecting to %1: %2").arg(QString::fromLocal8Bit(path), QString::fromLocal8Bit(std::strerror(err)));
    return -1;
}

void closeDescriptor(qintptr fd)
{
    ::close(int(fd));
}

qint64 sendSome(qintptr fd, const char *data, qint64 length)
{
    for (;;) {
        const ssize_t sent = ::send(int(fd), data, size_t(length), MSG_NOSIGNAL | MSG_DONTWAIT);
        // A short count is returned as it is; the loop repeats only a call that a signal
        // interrupted.
        if (sent >= 0)
            return qint64(sent);
        if (errno != EINTR)
            return 0;
    }
}

qintptr duplicateDescriptor(qintptr fd)
{
    // Both descriptors name one open socket: they share the non-blocking flag and the receive
    // queue, so bytes read through one are gone for the other.
    return qintptr(::fcntl(int(fd), F_DUPFD_CLOEXEC, 0));
}

qint64 receiveAvailable(qintptr fd, QByteArray *into, qint64 max)
{
    qint64 total = 0;
    char block[64 * 1024];
    while (total < max) {
        // Capped so that the total never passes max: for 100000 the first read asks for at most
        // 65536 bytes and, if filled, the second for 34464.
        const ssize_t got = ::recv(int(fd), block, size_t(qMin<qint64>(qint64(sizeof block), max - total)), MSG_DONTWAIT);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero is the peer's orderly end, a negative result an empty queue or an error; what was
        // appended before stays and is counted.
        if (got <= 0)
            break;
        into->append(block, int(got));
        total += got;
    }
    return total;
}

} // namespace KIpcClientChannelPlatform
