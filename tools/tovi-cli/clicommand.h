// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_TOVICLI_CLICOMMAND_H
#define TOVI_TOVICLI_CLICOMMAND_H

#include "clicommandline.h"

#include <toviclient/tovitypes.h>

#include <QObject>

#include <memory>

class CliOutput;
class CliProgress;

/// One subcommand of tovi-cli. start() sends what the command sends; the command reports its
/// exit code once, by finished(), when the final result of its last request has arrived (or at
/// once, for the commands that need no server).
class CliCommand : public QObject
{
    Q_OBJECT
public:
    CliCommand(const CliInvocation &invocation, CliOutput &output, CliProgress &progress);
    ~CliCommand() override;

    /// The command for an invocation.
    static std::unique_ptr<CliCommand> create(const CliInvocation &invocation, CliOutput &output, CliProgress &progress);

    virtual void start() = 0;

    bool isFinished() const { return m_finished; }
    int exitCode() const { return m_exitCode; }

Q_SIGNALS:
    void finished(int exitCode);

protected:
    /// Reports the exit code; later calls are ignored.
    void finish(int exitCode);
    /// Writes the reason and finishes with exit code 1.
    void fail(const QString &message);

    const CliInvocation m_invocation;
    CliOutput &m_output;
    CliProgress &m_progress;

private:
    bool m_finished = false;
    int m_exitCode = 0;
};

#endif
