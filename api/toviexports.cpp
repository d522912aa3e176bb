// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// The library's exported entry points. Nothing may throw across them.

#include <toviclient/toviclient.h>

#include "tovichannelregistry.h"
#include "toviclientutil.h"
#include "toviinstructioncenternotify.h"
#include "tovilog.h"
#include "tovimsghistorynotify.h"
#include "tovirequestnotify.h"
#include "tovisessionnotify.h"

namespace {
/// A new channel of type Channel, recorded as live; null when it could not be made.
template <typename Channel, typename Interface> Interface *createChannel() noexcept
{
    try {
        Interface *channel = new Channel();
        // The channel leaves this function only once it is recorded, since DestroyCopilotChannel
        // refuses a pointer that take() does not find.
        if (ToviChannelRegistry::add(channel))
            return channel;
        // add() recorded nothing, so this is the last place that can free the channel; the caller
        // gets null.
        delete channel;
    } catch (...) {
    }
    return nullptr;
}
} // namespace

extern "C" {

tovi::ICopilotRequestNotify *CreateCopilotRequestChannel()
{
    return createChannel<ToviRequestNotify, tovi::ICopilotRequestNotify>();
}

tovi::ICopilotSessionNotify *CreateCopilotSessionChannel()
{
    return createChannel<ToviSessionNotify, tovi::ICopilotSessionNotify>();
}

tovi::ICopilotNotify *CreateCopilotMsgHistoryChannel()
{
    return createChannel<ToviMsgHistoryNotify, tovi::ICopilotNotify>();
}

tovi::ICopilotNotify *CreateInstructionCenterChannel()
{
    return createChannel<ToviInstructionCenterNotify, tovi::ICopilotNotify>();
}

void DestroyCopilotChannel(tovi::ICopilotNotify *channel)
{
    // Null is accepted quietly, without the warning that an unknown pointer gets.
    if (!channel)
        return;
    try {
        // The record goes before the memory does. In the other order, another thread could be
        // given the freed address for a new channel, and take() would then remove that channel's
        // record.
        if (!ToviChannelRegistry::take(channel)) {
            TOVI_CLIENT_WARNING("DestroyCopilotChannel",
                                QStringLiteral("0x%1 is no live channel (destroyed already, or never created here): ignored")
                                    .arg(quintptr(channel), 0, 16));
            return;
        }
        delete channel;
    } catch (...) {
    }
}

void GetErrorMessage(const QString &errorCode, QString &message, int kind)
{
    try {
        // If the lookup throws, the assignment is not reached and message keeps the caller's text.
        message = ToviClientUtil::getErrorMessage(errorCode, kind);
    } catch (...) {
    }
}

void InitErrorMessageResource()
{
    try {
        ToviClientUtil::initErrorMessageResource();
    } catch (...) {
    }
}
}
