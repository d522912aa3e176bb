// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "socketpairpeer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#ifdef Q_OS_WIN
#include <QUuid>

#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

// What the test's end takes or gives at once: bytes moved (0: none now, try again), or -1 when
// the channel's end is gone (reading) or the write failed.
qint64 sendSome(qintptr fd, const char *data, qint64 length);
qint64 receiveSome(qintptr fd, char *into, qint64 size);

#ifdef Q_OS_WIN

// The pipe's buffer, each way.
constexpr DWORD PipeBufferSize = 64 * 1024;

HANDLE handleOf(qintptr fd)
{
    return reinterpret_cast<HANDLE>(fd);
}

qint64 sendSome(qintptr fd, const char *data, qint64 length)
{
    // No more than the pipe's buffer at a time, as a socket takes what fits: wine hands the whole
    // request to its server on every attempt and completes it with only what a pending read takes,
    // so offering all that is left each time made a large write quadratic.
    DWORD n = 0;
    return WriteFile(handleOf(fd), data, DWORD(qMin<qint64>(length, PipeBufferSize)), &n, nullptr) ? qint64(n) : -1;
}

qint64 receiveSome(qintptr fd, char *into, qint64 size)
{
    DWORD n = 0;
    if (ReadFile(handleOf(fd), into, DWORD(size), &n, nullptr))
        return qint64(n);
    // No data yet in non-blocking mode; anything else means the channel's end is closed.
    return GetLastError() == ERROR_NO_DATA ? 0 : -1;
}

#else

qint64 sendSome(qintptr fd, const char *data, qint64 length)
{
    const ssize_t n = ::send(int(fd), data, size_t(length), MSG_NOSIGNAL);
    if (n >= 0)
        return qint64(n);
    return errno == EAGAIN || errno == EINTR ? 0 : -1;
}

qint64 receiveSome(qintptr fd, char *into, qint64 size)
{
    const ssize_t n = ::read(int(fd), into, size_t(size));
    if (n > 0)
        return qint64(n);
    return n == 0 ? -1 : 0;
}

#endif

} // namespace

#ifdef Q_OS_WIN

SocketPairPeer::SocketPairPeer()
{
    // A pipe of its own, one instance, local clients only.
    const std::wstring name =
        (QStringLiteral("\\\\.\\pipe\\tovi-pair-") + QUuid::createUuid().toString(QUuid::WithoutBraces)).toStdWString();
    const HANDLE server = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                           PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_NOWAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                                           PipeBufferSize, PipeBufferSize, 0, nullptr);
    if (server == INVALID_HANDLE_VALUE)
        qFatal("CreateNamedPipe failed");
    const HANDLE client = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (client == INVALID_HANDLE_VALUE)
        qFatal("opening the pipe's client end failed");
    // In non-blocking mode this only confirms the connection the client just made.
    ConnectNamedPipe(server, nullptr);
    fd = reinterpret_cast<qintptr>(server);
    channelFd = reinterpret_cast<qintptr>(client);
}

void SocketPairPeer::close()
{
    // Closed as a socket is: what was written stays for the channel to read (disconnecting the
    // pipe would throw it away).
    if (fd != -1)
        CloseHandle(handleOf(fd));
    fd = -1;
}

#else

SocketPairPeer::SocketPairPeer()
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        qFatal("socketpair failed");
    channelFd = fds[0];
    fd = fds[1];
    ::fcntl(int(fd), F_SETFL, ::fcntl(int(fd), F_GETFL) | O_NONBLOCK);
}

void SocketPairPeer::close()
{
    if (fd >= 0)
        ::close(int(fd));
    fd = -1;
}

#endif

SocketPairPeer::~SocketPairPeer()
{
    close();
}

bool SocketPairPeer::write(const QByteArray &bytes)
{
    qint64 done = 0;
    QElapsedTimer t;
    t.start();
    while (done < bytes.size() && t.elapsed() < 20000) {
        const qint64 n = sendSome(fd, bytes.constData() + done, bytes.size() - done);
        if (n < 0)
            return false;
        done += n;
        if (n == 0)
            QCoreApplication::processEvents();
    }
    return done == bytes.size();
}

QByteArray SocketPairPeer::drain()
{
    QByteArray out;
    char buf[65536];
    for (;;) {
        const qint64 n = receiveSome(fd, buf, sizeof(buf));
        if (n <= 0) {
            eof = eof || n < 0;
            break;
        }
        out.append(buf, int(n));
    }
    return out;
}

bool SocketPairPeer::readFrame(QByteArray *message)
{
    const bool got = QTest::qWaitFor(
        [&]() {
            const QByteArray bytes = drain();
            reader.append(bytes.constData(), bytes.size());
            return reader.next() == KFrameReader::FrameReady;
        },
        5000);
    if (got)
        *message = QByteArray(reader.frameData(), int(reader.frameSize()));
    return got;
}
