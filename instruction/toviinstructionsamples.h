// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_INSTRUCTION_TOVIINSTRUCTIONSAMPLES_H
#define TOVI_INSTRUCTION_TOVIINSTRUCTIONSAMPLES_H

#include <QString>

/// Built-in sample documents of the instruction centre, for development against a server that
/// has no instructions yet.
namespace ToviInstructionSamples {

/// The sample JSON text for an operation ("instructionDetails", "instructionManagerList",
/// "instructionList", "instructionCategory"; letter case significant), or a null string.
QString documentFor(const QString &operation);

/// The plug-in setting "isMockDataTest" of group "toviclient" (default false), read the first time
/// it is asked for and kept for the rest of the process.
bool isMockDataTest();

} // namespace ToviInstructionSamples

#endif
