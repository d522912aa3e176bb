// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_TOVICLI_ERRORMESSAGECOMMAND_H
#define TOVI_TOVICLI_ERRORMESSAGECOMMAND_H

#include "clicommand.h"

/// tovi-cli error-message: the library's localised message for an error code. Needs no server.
class ErrorMessageCommand : public CliCommand
{
    Q_OBJECT
public:
    using CliCommand::CliCommand;

    void start() override;
};

#endif
