// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_REFSERVER_TERMINATIONSIGNALS_H
#define TOVI_REFSERVER_TERMINATIONSIGNALS_H

namespace refserver {

/// SIGTERM, SIGINT and SIGHUP end the event loop instead of the process, so that the server
/// closes its socket and removes its pid file as it ends (--stop, Ctrl-C, a closed terminal).
/// Call once, after the application object exists.
void quitOnTerminationSignals();

} // namespace refserver

#endif
