// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "channelcommand.h"
#include "clioutput.h"
#include "clitext.h"

#include <toviclient/toviclient.h>

ChannelCommand::ChannelCommand(Channel channel, const CliInvocation &invocation, CliOutput &output, CliProgress &progress)
    : SingleTaskCommand(invocation, output, progress)
    , m_kind(channel)
{
}

ChannelCommand::~ChannelCommand()
{
    DestroyCopilotChannel(m_channel);
}

QString ChannelCommand::send()
{
    m_channel = m_kind == MessageHistory ? CreateCopilotMsgHistoryChannel() : CreateInstructionCenterChannel();
    if (!m_channel) {
        fail(m_kind == MessageHistory ? CliText::tr("this build of the library offers no message-history channel")
                                      : CliText::tr("this build of the library offers no instruction-centre channel"));
        return QString();
    }
    // The command line only lets the channel's own slot names through: a slot it lacks would take
    // the call and never answer.
    const QVariantMap parameters = argumentMap();
    const QString taskId = m_channel->asyncCall(m_invocation.operation, Q_ARG(QVariantMap, parameters), this, QStringLiteral("onResult"));
    m_output.requestSent(m_invocation.operation, parameters, taskId);
    return taskId;
}
