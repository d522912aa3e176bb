// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_TOVICLI_CATALOGUECOMMAND_H
#define TOVI_TOVICLI_CATALOGUECOMMAND_H

#include "clicommand.h"

/// tovi-cli list and tovi-cli describe: what the channels take, from the operation catalogue.
/// Sends nothing.
class CatalogueCommand : public CliCommand
{
    Q_OBJECT
public:
    using CliCommand::CliCommand;

    void start() override;
};

#endif
