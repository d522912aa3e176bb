#ifndef LUMOLITE_KIPCCLIENTCHANNEL_P_H
#define LUMOLITE_KIPCCLIENTCHANNEL_P_H

// Not API: the operating system's side of KIPCClientChannel, one implementation per platform
// (kipcclientchannel_unix.cpp), picked by the build.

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

} // namespace KIpcClientChannelPlatform

#endif
