// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_TOVICLI_REQUESTCOMMAND_H
#define TOVI_TOVICLI_REQUESTCOMMAND_H

#include "singletaskcommand.h"

namespace tovi {
class ICopilotRequestNotify;
}

/// tovi-cli call: one request through the request channel.
class RequestCommand : public SingleTaskCommand
{
    Q_OBJECT
public:
    using SingleTaskCommand::SingleTaskCommand;
    ~RequestCommand() override;

protected:
    QString send() override;

private:
    // Null until send() has run; owned by this object.
    tovi::ICopilotRequestNotify *m_channel = nullptr;
};

#endif
