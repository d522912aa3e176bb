// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "exitwithparent.h"

#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

namespace refserver {

bool exitWithParent()
{
    const pid_t parent = ::getppid();
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0)
        return false;
    // A parent that ended before the request leaves this process to another one.
    return ::getppid() == parent;
}

} // namespace refserver
