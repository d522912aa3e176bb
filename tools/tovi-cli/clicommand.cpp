// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "clicommand.h"
#include "cataloguecommand.h"
#include "channelcommand.h"
#include "chatcommand.h"
#include "cliexitcode.h"
#include "clioutput.h"
#include "cliprogress.h"
#include "configcommand.h"
#include "errormessagecommand.h"
#include "requestcommand.h"

// Turns a parsed invocation into the command object that runs it and gives commands a common way
// to end. create() picks the subclass, whose start() does the work and which ends through finish()
// or fail(). The invocation is copied, but output and progress are held by reference and must
// outlive the command.
CliCommand::CliCommand(const CliInvocation &invocation, CliOutput &output, CliProgress &progress)
    : m_invocation(invocation)
    , m_output(output)
    , m_progress(progress)
{
}

CliCommand::~CliCommand() = default;

std::unique_ptr<CliCommand> CliCommand::create(const CliInvocation &invocation, CliOutput &output, CliProgress &progress)
{
    using Command = CliInvocation::Command;
    switch (invocation.command) {
    case Command::Call:
        return std::make_unique<RequestCommand>(invocation, output, progress);
    case Command::Chat:
        return std::make_unique<ChatCommand>(invocation, output, progress);
    case Command::History:
        return std::make_unique<ChannelCommand>(ChannelCommand::MessageHistory, invocation, output, progress);
    case Command::Instruction:
        return std::make_unique<ChannelCommand>(ChannelCommand::InstructionCentre, invocation, output, progress);
    case Command::Config:
        return std::make_unique<ConfigCommand>(invocation, output, progress);
    case Command::ErrorMessage:
        return std::make_unique<ErrorMessageCommand>(invocation, output, progress);
    case Command::List:
    case Command::Describe:
        return std::make_unique<CatalogueCommand>(invocation, output, progress);
    // These have no command object: the caller gets null and must not start it.
    case Command::Help:
    case Command::None:
        break;
    }
    return nullptr;
}

void CliCommand::finish(int exitCode)
{
    // The first exit code stands; a later failure cannot replace it or emit finished() twice.
    if (m_finished)
        return;
    m_finished = true;
    m_exitCode = exitCode;
    m_progress.stop();
    m_output.endLine();
    // Comes last, so a listener already sees isFinished() and exitCode() set and the output line
    // ended.
    Q_EMIT finished(exitCode);
}

void CliCommand::fail(const QString &message)
{
    // The reason is written before finish(), since a listener of finished() may end the program.
    m_output.error(message);
    finish(ExitServiceError);
}
