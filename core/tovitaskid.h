// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_CORE_TOVITASKID_H
#define TOVI_CORE_TOVITASKID_H

#include <QString>

namespace tovi {

/// A new task identifier: "<ms since epoch>_<machine part>_<12 hex digits of a new UUID>".
/// Thread-safe.
QString newTaskId();

/// given, or a new task identifier when it is empty (the caller gave none).
QString taskIdOrNew(const QString &given);

/// The machine part of task identifiers, computed once per process: the last two octets ("c.d")
/// of the first non-loopback IPv4 address, or a random six-digit number when there is none.
QString taskIdMachinePart();

} // namespace tovi

#endif
