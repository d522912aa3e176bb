#ifndef TOVI_TOVICLI_CONFIGCOMMAND_H
#define TOVI_TOVICLI_CONFIGCOMMAND_H

#include "clicommand.h"

/// tovi-cli config: reads the common, entry or scene configuration through the request channel
/// and prints it as JSON. Needs no server.
class ConfigCommand : public CliCommand
{
    Q_OBJECT
public:
    using CliCommand::CliCommand;

    void start() override;
};

#endif
