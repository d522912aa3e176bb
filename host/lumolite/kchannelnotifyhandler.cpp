// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "kchannelnotifyhandler.h"

// Gives each notification an empty body instead of a pure virtual, so a subclass overrides just
// those it needs.
KChannelNotifyHandler::KChannelNotifyHandler() = default;

KChannelNotifyHandler::~KChannelNotifyHandler() = default;

void KChannelNotifyHandler::onConnected() { }

void KChannelNotifyHandler::onDisConnected() { }

void KChannelNotifyHandler::onError(unsigned int code)
{
    (void)code;
}
