#ifndef LUMOLITE_KIPCENDPOINT_H
#define LUMOLITE_KIPCENDPOINT_H

#include <lumolite/lumolite_export.h>

#include <QString>

/// Where a named local server lives. A plain name resolves to that name in $XDG_RUNTIME_DIR when
/// the variable names an existing directory (the per-user place for sockets), otherwise in the
/// temporary directory, as QLocalSocket resolves plain names. A name that is already a path is
/// returned unchanged.
namespace KIpcEndpoint {

LUMOLITE_EXPORT QString socketPath(const QString &serverName);

/// True when a server accepts a connection at the endpoint right now. Never blocks: a local
/// connect either completes or fails at once.
LUMOLITE_EXPORT bool isServerListening(const QString &serverName);

} // namespace KIpcEndpoint

#endif
