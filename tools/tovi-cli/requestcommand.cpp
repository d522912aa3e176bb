// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "requestcommand.h"
#include "clioutput.h"
#include "clitext.h"

#include <toviclient/toviclient.h>

// Sends one action through a request channel that send() creates and the destructor gives back.
RequestCommand::~RequestCommand()
{
    DestroyCopilotChannel(m_channel);
}

QString RequestCommand::send()
{
    m_channel = CreateCopilotRequestChannel();
    if (!m_channel) {
        // The empty identifier returned after this also reaches start(), which adds its own
        // message only if the command is not finished yet.
        fail(CliText::tr("this build of the library offers no request channel"));
        return QString();
    }
    const tovi::ToviIpcArg arg{m_invocation.operation, argumentMap()};
    const QString taskId =
        m_channel->asyncCall(QStringLiteral("copilotIpcCall"), Q_ARG(tovi::ToviIpcArg, arg), this, QStringLiteral("onResult"));
    m_output.requestSent(arg.action, arg.argMap, taskId);
    return taskId;
}
