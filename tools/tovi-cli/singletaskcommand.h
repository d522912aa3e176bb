// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_TOVICLI_SINGLETASKCOMMAND_H
#define TOVI_TOVICLI_SINGLETASKCOMMAND_H

#include "clicommand.h"

#include <QString>

/// A command that sends one request and waits for its final result: prints every result as it
/// arrives (the text of its "data" for people, or a JSON line) and finishes with the final
/// result's outcome.
class SingleTaskCommand : public CliCommand
{
    Q_OBJECT
public:
    using CliCommand::CliCommand;

    void start() override;

public Q_SLOTS:
    /// The receiver slot handed to the channel.
    void onResult(QString taskId, tovi::ToviIpcResult result);

protected:
    /// Sends the request with this object and "onResult" as receiver; returns the task
    /// identifier, or an empty one after writing why nothing was sent.
    virtual QString send() = 0;

    /// The argument map of the invocation, with the "ext" object when one was given.
    QVariantMap argumentMap() const;

private:
    /// Writes a result's "data" for people.
    void showData(const QString &data);

    QString m_taskId;
};

#endif
