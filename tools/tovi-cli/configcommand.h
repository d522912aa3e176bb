// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_TOVICLI_CONFIGCOMMAND_H
#define TOVI_TOVICLI_CONFIGCOMMAND_H

#include "clicommand.h"

#include <QTimer>

namespace tovi {
class ICopilotRequestNotify;
}

/// tovi-cli config: reads the common, entry or scene configuration through the request channel
/// and prints it as JSON. Needs no server.
///
/// The host's configuration component loads in the background, and the first read may come
/// before it is done. So the command reads at once, and when that gives nothing it listens for
/// the library's announcement of a changed entry configuration and reads again when it comes, or
/// after a short settling time when it does not.
class ConfigCommand : public CliCommand
{
    Q_OBJECT
public:
    ConfigCommand(const CliInvocation &invocation, CliOutput &output, CliProgress &progress);
    ~ConfigCommand() override;

    void start() override;

    /// How long to wait for the configuration component when the first read gave nothing.
    static constexpr int SettleMs = 300;

private:
    QVariantMap read() const;
    void print(const QVariantMap &config);

    tovi::ICopilotRequestNotify *m_channel = nullptr;
    QTimer m_settle;
};

#endif
