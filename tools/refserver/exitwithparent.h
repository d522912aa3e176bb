// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_REFSERVER_EXITWITHPARENT_H
#define TOVI_REFSERVER_EXITWITHPARENT_H

namespace refserver {

/// Makes the system end this process when the process that started it ends, also when that one
/// crashes. False when the parent is already gone or the system cannot watch it.
bool exitWithParent();

} // namespace refserver

#endif
