// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "socketpairpeer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

SocketPairPeer::SocketPairPeer()
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        qFatal("socketpair failed");
    channelFd = fds[0];
    fd = fds[1];
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

SocketPairPeer::~SocketPairPeer()
{
    close();
}

void SocketPairPeer::close()
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

bool SocketPairPeer::write(const QByteArray &bytes)
{
    qint64 done = 0;
    QElapsedTimer t;
    t.start();
    while (done < bytes.size() && t.elapsed() < 20000) {
        const ssize_t n = ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n > 0)
            done += n;
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        else
            QCoreApplication::processEvents();
    }
    return done == bytes.size();
}

QByteArray SocketPairPeer::drain()
{
    QByteArray out;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof(buf));
        if (n <= 0) {
            eof = eof || n == 0;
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
