// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef LUMOLITE_KCHANNELNOTIFYHANDLER_H
#define LUMOLITE_KCHANNELNOTIFYHANDLER_H

#include <lumolite/lumolite_export.h>

/// Receives the connection changes of a KIPCClientChannel. The channel calls it on the thread
/// that owns the channel, always from the event loop (never inside a call made on the channel).
/// The defaults do nothing.
///
/// \since 1.2
class LUMOLITE_EXPORT KChannelNotifyHandler
{
public:
    /// A handler that ignores every notification until a subclass says otherwise.
    KChannelNotifyHandler();
    /// Destroys the handler; the channel holds it through a shared pointer.
    virtual ~KChannelNotifyHandler();

    /// The channel is connected to a peer that passed the checks and can carry messages.
    virtual void onConnected();
    /// A connection that could carry messages is gone (closed by the peer, dropped by the
    /// channel after a protocol fault, or closed locally).
    virtual void onDisConnected();
    /// A connection attempt failed, a peer was refused, or the socket reported an error. code is
    /// a QLocalSocket::LocalSocketError value.
    /// \param code The error, as a QLocalSocket::LocalSocketError value.
    virtual void onError(unsigned int code);

    KChannelNotifyHandler(const KChannelNotifyHandler &) = delete;
    KChannelNotifyHandler &operator=(const KChannelNotifyHandler &) = delete;
};

#endif
