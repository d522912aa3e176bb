// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVICLIENT_ICOPILOTNOTIFY_H
#define TOVICLIENT_ICOPILOTNOTIFY_H

#include <toviclient/tovitypes.h>

#include <QGenericArgument>
#include <QString>
#include <QVariantMap>

#include <functional>

class QObject;

/// \file
/// The channel interfaces: what a host calls on the objects that CreateCopilotRequestChannel(),
/// CreateCopilotSessionChannel(), CreateCopilotMsgHistoryChannel() and
/// CreateInstructionCenterChannel() hand out.
///
/// Hosts compile against these declarations, so the order of each interface's virtual operations
/// is part of the binary contract: the "virtual slot" given at each operation is its place in the
/// interface's table of virtual functions, and stays there in every version.
///
/// \since 1.2

namespace tovi {

// The order of the virtual operations below is part of the binary contract with applications:
// never reorder, insert or remove one.

/// The base of every channel: an asynchronous call, and its callback form.
///
/// What asyncCall() takes depends on the channel that implements it; the functions that create
/// the channels say it for each: CreateCopilotRequestChannel(), CreateCopilotSessionChannel(),
/// CreateCopilotMsgHistoryChannel(), CreateInstructionCenterChannel().
///
/// Every call that returns a task identifier ends exactly once: its receiver gets one or more
/// results under that identifier, the last with "msg_finished" "true", unless the receiver (or,
/// for the session, message-history and instruction-centre channels, the channel) is destroyed
/// first. A call refused with an empty identifier gets no result at all.
///
/// A channel is owned by the caller, which destroys it with DestroyCopilotChannel(), never with
/// delete.
///
/// \since 1.2
class ICopilotNotify
{
public:
    /// Destroys the channel. Virtual slot 0; call DestroyCopilotChannel() rather than deleting a
    /// channel yourself.
    virtual ~ICopilotNotify() = default;

    /// Starts an asynchronous call and returns its task identifier at once. Virtual slot 1.
    ///
    /// Each result reaches `hostObj` as a queued call of its slot `callbackMethod` with two
    /// arguments, `(QString taskId, tovi::ToviIpcResult result)`: later, from `hostObj`'s thread's
    /// event loop, never inside asyncCall(). A task may have several results (a streamed answer);
    /// the last one carries "msg_finished" "true". A receiver destroyed meanwhile simply gets
    /// nothing more.
    ///
    /// The request channel takes calls from any thread. The session, message-history and
    /// instruction-centre channels are QObjects: call them from the thread that created them,
    /// which must run a Qt event loop.
    ///
    /// \param method What to do. For the request and session channels the name of the sending
    ///        method, always "copilotIpcCall"; for the message-history and instruction-centre
    ///        channels the name of one of their operations ("getSessMsgHistory",
    ///        "instructionList", ...), matched exactly, letter case included.
    /// \param arg The request. For the request and session channels a
    ///        `Q_ARG(tovi::ToviIpcArg, request)`; for the message-history and instruction-centre
    ///        channels a `Q_ARG(QVariantMap, arguments)`, which becomes the request's
    ///        ToviIpcArg::argMap. It is copied before asyncCall() returns.
    /// \param hostObj The receiver of the results; not null.
    /// \param callbackMethod The name of the receiver's slot (or Q_INVOKABLE method), without its
    ///        argument list, for example "onResult"; it must take `(QString, tovi::ToviIpcResult)`
    ///        (by value or by const reference).
    /// \return The task identifier, `<milliseconds since the epoch>_<machine>_<12 hexadecimal
    ///         digits>`, under which the results arrive. Empty when the call was refused: there is
    ///         no application object (QCoreApplication), `method` is not one the channel serves,
    ///         `arg` holds another type, or `hostObj` is null or has no such slot. A refused call
    ///         sends nothing, gets no result, and writes one warning of category "toviclient"
    ///         saying why ("call refused: ...").
    virtual QString asyncCall(const QString &method, QGenericArgument arg, QObject *hostObj, const QString &callbackMethod) = 0;

    /// The callback form of a call. Virtual slot 2.
    ///
    /// Only the session channel implements it (CreateCopilotSessionChannel()): there it sends
    /// `arg` as asyncCall() with "copilotIpcCall" would, and calls `callback` once for each
    /// result, from the channel's thread's event loop (never inside request()). The request,
    /// message-history and instruction-centre channels return an empty identifier, send nothing
    /// and never call `callback`.
    ///
    /// \param arg The request; the channel sends a copy and leaves `arg` as it is.
    /// \param callback Called with the task identifier that request() returned and each result.
    ///        Returning true says that the caller wants no further results of this task: the
    ///        channel then forgets it, even before its last result. The callback may destroy the
    ///        channel (DestroyCopilotChannel()).
    /// \return The task identifier, or an empty string when the call was not taken (always on
    ///         the channels that do not implement it).
    virtual QString request(const ToviIpcArg &arg,
                            const std::function<bool(const QString &taskId, const ToviIpcResult &result)> &callback) = 0;
};

/// The plain request channel: one-off calls, and read access to the assistant's remote
/// configuration. Made by CreateCopilotRequestChannel().
///
/// The configuration comes from the host's remote-configuration component (KRcscomb), read for
/// the calling application (QCoreApplication::applicationName(), or the "component" given in
/// `params`). The first query starts reading it; until the component has loaded its data, or
/// where there is none, every query returns an empty map. The library reads the entry and
/// common configuration once per process and hands on the maps as they are.
///
/// \since 1.2
class ICopilotRequestNotify : public ICopilotNotify
{
public:
    /// The configuration of the scene that matches `params`. Virtual slot 3.
    ///
    /// \param params "component" names the calling component (default: the application's name);
    ///        every other member is a condition on a scene's "base_info" object: a scene matches
    ///        when each member of its "base_info" ("business_key" included) equals the member of
    ///        that name in `params`, or, where `params` has none, is "default".
    /// \return The first matching scene's configuration, in the order of the scenes' business
    ///         keys; an empty map when none matches or nothing is loaded yet.
    virtual QVariantMap getCopilotSceneConfig(const QVariantMap &params) = 0;

    /// The entry configuration of the calling application. Virtual slot 4.
    ///
    /// \param params "component" names the calling component (default: the application's name);
    ///        other members are not read.
    /// \return The entry configuration, or an empty map while it is not loaded. Once it is, the
    ///         callbacks registered with registerConfigChangedCallback() run.
    virtual QVariantMap getCopilotEntryConfig(const QVariantMap &params) = 0;

    /// The common configuration of the assistant (its "common_cfg" object). Virtual slot 5.
    ///
    /// \return The common configuration, or an empty map while it is not loaded.
    virtual QVariantMap getCommonConfig() = 0;

    /// Registers `callback` to run whenever the entry configuration changes. Virtual slot 6.
    ///
    /// The library reads the entry configuration once per process: the first configuration query
    /// (any of the three) starts reading it, as soon as the host's remote configuration is
    /// ready. The callbacks thus run once, when it has been read (getCopilotEntryConfig() then
    /// returns it), and not at all while nobody queries the configuration.
    ///
    /// The callback runs on the application's main thread, as long as `receiver` lives, until it
    /// is unregistered or the application quits (QCoreApplication::aboutToQuit). Listeners belong
    /// to the process, not to the channel: destroying the channel leaves them registered, and
    /// any request channel can unregister them. A null `receiver` or an empty `callback` is
    /// ignored.
    ///
    /// \param receiver The object the callback belongs to; a destroyed receiver's callback no
    ///        longer runs.
    /// \param callback What to run, with no arguments.
    virtual void registerConfigChangedCallback(QObject *receiver, const std::function<void()> &callback) = 0;

    /// Unregisters the callbacks of `receiver` that match `callback`. Virtual slot 7.
    ///
    /// Two callbacks match when both hold the same plain function pointer, or when neither holds
    /// a plain function pointer: a lambda thus removes every lambda registered for `receiver`.
    /// A null `receiver` or an empty `callback` is ignored.
    ///
    /// \param receiver The object the callbacks were registered for.
    /// \param callback The callback to remove, as described above.
    virtual void unregisterConfigChangedCallback(QObject *receiver, const std::function<void()> &callback) = 0;
};

/// The chat session of a session channel, as ICopilotSessionNotify::sessionManager() gives it.
///
/// The channel owns it: callers never delete it (the destructor is protected and not virtual).
///
/// \since 1.2
class ISessionManager
{
public:
    /// The identifier of the current chat session. Virtual slot 0.
    ///
    /// \return The identifier the server gave the session; empty before the first session was
    ///         created, after it was closed, or when creating it failed. While the session is
    ///         being renewed it is still the old identifier.
    virtual QString sessionId() = 0;

    /// Whether the session uses the v5 protocol. Virtual slot 1.
    ///
    /// \return The "enable_v5" member of the "ext" object of the request that created the
    ///         session; false when there is none.
    virtual bool isEnableV5() = 0;

protected:
    // Protected, so that nobody deletes the manager through this interface, and not virtual, so
    // that the table of slots stays as applications know it.
    ~ISessionManager() = default;
};

/// The session channel: chat requests within a server-side chat session. Made by
/// CreateCopilotSessionChannel(), which describes the session's life.
///
/// \since 1.2
class ICopilotSessionNotify : public ICopilotNotify
{
public:
    /// The channel's session. Virtual slot 3.
    ///
    /// \return The session manager, made by the channel's first session request (asyncCall() or
    ///         request()) and owned by the channel, which deletes it with itself; null before.
    virtual ISessionManager *sessionManager() = 0;
};

} // namespace tovi

#endif
