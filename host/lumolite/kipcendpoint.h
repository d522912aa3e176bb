// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef LUMOLITE_KIPCENDPOINT_H
#define LUMOLITE_KIPCENDPOINT_H

#include <lumolite/lumolite_export.h>

#include <QString>
#include <QtGlobal>

/// Where a named local server lives. A plain name resolves to that name in $XDG_RUNTIME_DIR when
/// the variable names an existing directory (the per-user place for sockets), otherwise in a
/// private per-user folder "tovi-<uid>" of the temporary directory. The shared temporary
/// directory itself is never used: any local user could bind the name there first and receive
/// every request. A name that is already a path is returned unchanged.
///
/// On Windows the endpoint is a named pipe: a plain name resolves to "\\.\pipe\<name>", one
/// namespace for the whole machine, and no folder is involved. A name that is already a pipe
/// path is returned unchanged.
///
/// The assistant server's name "_TOVI_SERVER_IPC_" stands for the value of TOVI_IPC_ENDPOINT
/// when that variable is set (a name or path resolved as above), so that a program and the
/// servers it starts can use an endpoint of their own, as tests running side by side do.
///
/// Both the library and the servers find the assistant server's endpoint
/// (KCloudSvrProxy::serverName()) here; a refused folder is named in a warning of category
/// "lumolite" ("refusing the endpoint folder ...").
///
/// \since 1.2.1
namespace KIpcEndpoint {

/// The name an endpoint is looked up by.
/// \param serverName The server's name, or a socket path.
/// \return serverName, or the value of TOVI_IPC_ENDPOINT in place of "_TOVI_SERVER_IPC_".
LUMOLITE_EXPORT QString endpointName(const QString &serverName);

/// The socket path of a server, or an empty string when its folder is the private folder and
/// that folder is not safe (a symlink, another user's, or open to others); a warning naming the
/// folder and the reason is logged then, once per folder and reason.
/// \param serverName The server's name, or a socket path (a pipe path on Windows).
/// \return The path, or an empty string.
LUMOLITE_EXPORT QString socketPath(const QString &serverName);

/// The private per-user folder in the temporary directory.
/// \return "<temp>/tovi-<uid>", the temporary directory being $TMPDIR or /tmp; empty on Windows.
LUMOLITE_EXPORT QString privateDirectory();

/// Why a folder cannot serve as the private folder.
/// \param path The folder.
/// \return The reason (it is a symlink, not a directory, owned by another user, or open to group
///         or others); empty when it can, or when it does not exist yet.
LUMOLITE_EXPORT QString privateDirectoryProblem(const QString &path);

/// Creates the private folder of socketPath (mode 0700) when the endpoint lives there and the
/// folder is missing, for a server about to listen.
/// \param serverName The server's name, or a socket path.
/// \param why When not null, receives the reason of a failure.
/// \return True when the endpoint's folder is ready (always on Windows); false when it cannot be
///         created or is not safe.
LUMOLITE_EXPORT bool preparePrivateDirectory(const QString &serverName, QString *why = nullptr);

/// The user this process runs as, in the numbers peerUid() gives.
/// \return The effective uid; on Windows the last part of the user's security identifier.
LUMOLITE_EXPORT uint currentUid();

/// The user the other end of a connected local socket runs as: the server's for a client's
/// connection, the client's for one a server accepted. On Windows (a named pipe) a user is told
/// by the security identifier of the peer process's token and numbered by its last part; a peer
/// of another account whose identifier merely ends like this user's is not told, so that equal
/// numbers always mean the same user.
/// \param connection The socket's descriptor (the pipe's handle on Windows).
/// \param uid Receives the peer's user.
/// \return False when the peer's user cannot be told.
LUMOLITE_EXPORT bool peerUid(qintptr connection, uint *uid);

/// Whether a server listens at an endpoint. Never blocks: a local connect either completes or
/// fails at once.
/// \param serverName The server's name, or a socket path.
/// \return True when a server accepts a connection there right now (on Windows also when every
///         instance of the pipe is busy).
LUMOLITE_EXPORT bool isServerListening(const QString &serverName);

} // namespace KIpcEndpoint

#endif
