// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "kipcendpoint.h"

namespace KIpcEndpoint {

QString endpointName(const QString &serverName)
{
    if (serverName == QLatin1String("_TOVI_SERVER_IPC_")) {
        const QString overridden = qEnvironmentVariable("TOVI_IPC_ENDPOINT");
        // A variable set to an empty string counts as unset; any other value is returned as it
        // stands, without being looked up again.
        if (!overridden.isEmpty())
            return overridden;
    }
    return serverName;
}

} // namespace KIpcEndpoint
