// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_REFSERVER_SERVERLIFECYCLE_H
#define TOVI_REFSERVER_SERVERLIFECYCLE_H

#include <QString>

namespace refserver {

/// --status: says whether a server runs on the endpoint, and since when. Exit status as an init
/// script's: 0 one runs, 1 none runs but a pid file of one that ended is left, 3 none runs.
int reportStatus(const QString &serverName);

/// --stop: stops the server of this endpoint only, and waits until it has ended. It signals a
/// process only when the pid file beside the socket names a tovi-reference-server of this user
/// that is still the process that wrote it. 0 when it stopped one or none ran, 1 when it left
/// the one that answers alone or it did not end.
int stopServer(const QString &serverName);

} // namespace refserver

#endif
