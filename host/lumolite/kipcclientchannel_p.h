// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef LUMOLITE_KIPCCLIENTCHANNEL_P_H
#define LUMOLITE_KIPCCLIENTCHANNEL_P_H

// Not API, not installed: the operating system's side of KIPCClientChannel, one implementation
// per platform (kipcclientchannel_unix.cpp) picked by the build, and the hooks of its fuzz
// targets and tests.

#include <lumolite/lumolite_export.h>

#include <QByteArray>
#include <QLocalSocket>
#include <QString>

namespace KIpcClientChannelPlatform {

/// The user this process runs as: the one a peer must run as unless a test says otherwise.
uint currentUid();

/// The user the peer of a connected local socket runs as; false when it cannot be told.
bool peerUid(qintptr fd, uint *uid);

/// Connects a new local socket (non-blocking, not inherited by child processes) to path. Returns
/// the descriptor, or -1 with the error a QLocalSocket would report and its wording.
qintptr connectTo(const QByteArray &path, QLocalSocket::LocalSocketError *error, QString *errorText);

void closeDescriptor(qintptr fd);

/// Writes what the kernel takes at once of length bytes to a connected non-blocking socket,
/// raising no signal when the peer is gone. Returns the bytes taken; 0 when none could be (the
/// caller leaves the rest, and any error, to the socket's own writing).
qint64 sendSome(qintptr fd, const char *data, qint64 length);

} // namespace KIpcClientChannelPlatform

class KIPCClientChannel;
class QTimer;

/// What fuzz targets and tests reach inside a channel.
class LUMOLITE_EXPORT KIPCClientChannelHooks
{
public:
    /// Handles bytes as if they had just been read from the socket: frames are cut, calls
    /// served, replies matched, faults end the connection. Works without a connection too
    /// (replies then go nowhere).
    static void processIncomingBytes(KIPCClientChannel *channel, const char *data, qint64 size);

    /// Replies still awaited.
    static int outstandingReplies(const KIPCClientChannel *channel);

    /// Lowers the largest frame the channel sends or accepts (the backlog bound follows), so
    /// that a test crosses the limits without allocating 100 MB.
    static void setFrameSizeLimit(KIPCClientChannel *channel, quint32 bytes);
    static quint32 frameSizeLimit(const KIPCClientChannel *channel);
    /// Bytes written to the connection that have not left for the peer yet.
    static qint64 unsentBytes(const KIPCClientChannel *channel);
    /// What the socket may read ahead of the channel: bounded while small frames arrive, 0
    /// (unbounded) while a larger frame is received.
    static qint64 socketReadAhead(const KIPCClientChannel *channel);
    /// The single-shot timer armed while bytes wait for the peer; it ends the connection.
    static QTimer *writeStallTimer(const KIPCClientChannel *channel);

    /// Changes the uid a peer must run as, for connections made after the call.
    static void setExpectedPeerUid(uint uid);
};

#endif
