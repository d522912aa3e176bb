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

namespace tovi {

// The order of the virtual operations below is part of the binary contract with applications:
// never reorder, insert or remove one.

/// Base of every channel.
class ICopilotNotify
{
public:
    virtual ~ICopilotNotify() = default;

    /// Starts an asynchronous operation and returns its task identifier at once (empty when the
    /// call was not taken). Each result reaches hostObj's slot callbackMethod, a slot taking
    /// (QString taskId, tovi::ToviIpcResult result), through a queued invocation.
    virtual QString asyncCall(const QString &method, QGenericArgument arg, QObject *hostObj, const QString &callbackMethod) = 0;

    /// Callback form of a call. The callable runs once per result; returning true tells the
    /// channel that the caller is done with the task. Only the session channel implements it.
    virtual QString request(const ToviIpcArg &arg,
                            const std::function<bool(const QString &taskId, const ToviIpcResult &result)> &callback) = 0;
};

/// The plain request channel, with read access to the assistant's remote configuration.
class ICopilotRequestNotify : public ICopilotNotify
{
public:
    virtual QVariantMap getCopilotSceneConfig(const QVariantMap &params) = 0;
    virtual QVariantMap getCopilotEntryConfig(const QVariantMap &params) = 0;
    virtual QVariantMap getCommonConfig() = 0;
    virtual void registerConfigChangedCallback(QObject *receiver, const std::function<void()> &callback) = 0;
    virtual void unregisterConfigChangedCallback(QObject *receiver, const std::function<void()> &callback) = 0;
};

/// A chat session's manager. Callers never delete it.
class ISessionManager
{
public:
    virtual QString sessionId() = 0;
    virtual bool isEnableV5() = 0;

protected:
    // Protected, so that nobody deletes the manager through this interface, and not virtual, so
    // that the table of slots stays as applications know it.
    ~ISessionManager() = default;
};

/// The session channel.
class ICopilotSessionNotify : public ICopilotNotify
{
public:
    /// The channel's session manager, or null while it has none.
    virtual ISessionManager *sessionManager() = 0;
};

} // namespace tovi

#endif
