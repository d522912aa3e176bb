// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_TESTS_SOCKETPAIRPEER_H
#define TOVI_TESTS_SOCKETPAIRPEER_H

#include <lumolite/kframereader.h>

#include <QByteArray>
#include <QtGlobal>

/// The test's end of a socket pair whose other end (channelFd) a channel adopts: the test plays
/// the peer byte by byte, including peers that misbehave.
class SocketPairPeer
{
public:
    SocketPairPeer();
    ~SocketPairPeer();

    /// Writes everything, letting the channel read meanwhile; false when the channel hung up.
    bool write(const QByteArray &bytes);
    /// Everything the channel wrote so far.
    QByteArray drain();
    /// The next frame the channel wrote (waits up to 5 s).
    bool readFrame(QByteArray *message);
    /// Closes the test's end.
    void close();

    /// The test's end and the channel's: a connected pair of local sockets on Unix; on Windows the
    /// server end of a named pipe of its own (non-blocking) and a client end opened for the channel.
    qintptr fd = -1;
    qintptr channelFd = -1;
    bool eof = false;
    KFrameReader reader;

    SocketPairPeer(const SocketPairPeer &) = delete;
    SocketPairPeer &operator=(const SocketPairPeer &) = delete;
};

#endif
