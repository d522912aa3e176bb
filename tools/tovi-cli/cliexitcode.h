// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_TOVICLI_CLIEXITCODE_H
#define TOVI_TOVICLI_CLIEXITCODE_H

/// The exit codes of tovi-cli. Scripts tell the failures apart by them: a service that answered
/// with an error, a command line that sent nothing, a deadline, and the two ways the connection
/// to the server failed (the request never left, or the connection broke before the final result,
/// so the server may have acted on it).
enum CliExitCode : int {
    ExitOk = 0,
    ExitServiceError = 1,
    ExitUsage = 2,
    ExitTimeout = 3,
    ExitUnconnected = 4,
    ExitDisconnected = 5,
};

#endif
