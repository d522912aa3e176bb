// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_TOVICLI_TRACECOMMAND_H
#define TOVI_TOVICLI_TRACECOMMAND_H

#include <QStringList>

/// tovi-cli trace [--follow] [--json] FILE: reads a call trace the library wrote. It needs no
/// server and no library call, so it runs before anything of the library is set up.
namespace TraceCommand {

/// The help text of the command.
QString helpText();

/// Runs the command with the arguments that follow "trace"; returns the exit code (2 for a
/// usage error, 1 when the file cannot be read).
int run(const QStringList &arguments);

} // namespace TraceCommand

#endif
