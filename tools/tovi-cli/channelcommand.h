// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_TOVICLI_CHANNELCOMMAND_H
#define TOVI_TOVICLI_CHANNELCOMMAND_H

#include "singletaskcommand.h"

namespace tovi {
class ICopilotNotify;
}

/// tovi-cli history and tovi-cli instruction: one call of a slot of the message-history or the
/// instruction-centre channel, which take the slot's name and a parameter map.
class ChannelCommand : public SingleTaskCommand
{
    Q_OBJECT
public:
    enum Channel { MessageHistory, InstructionCentre };

    ChannelCommand(Channel channel, const CliInvocation &invocation, CliOutput &output, CliProgress &progress);
    ~ChannelCommand() override;

protected:
    QString send() override;

private:
    const Channel m_kind;
    tovi::ICopilotNotify *m_channel = nullptr;
};

#endif
