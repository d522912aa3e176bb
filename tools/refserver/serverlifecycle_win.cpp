// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// --stop and --status find a server through the pid file beside its socket; a named pipe has no
// folder to keep one in, so on Windows both say so instead of guessing.

#include "serverlifecycle.h"

#include <cstdio>

namespace refserver {

namespace {

int unavailable(const char *option)
{
    std::fprintf(stderr, "tovi-reference-server: %s is not available on Windows (a named pipe keeps no pid file beside it)\n", option);
    return 2;
}

} // namespace

int reportStatus(const QString &)
{
    return unavailable("--status");
}

int stopServer(const QString &)
{
    return unavailable("--stop");
}

} // namespace refserver
