// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_SESSION_TOVISESSIONNOTIFY_H
#define TOVI_SESSION_TOVISESSIONNOTIFY_H

#include "ksessioncob.h"
#include "ksessionmanager.h"

#include <toviclient/icopilotnotify.h>

#include <QMap>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

Q_DECLARE_INTERFACE(tovi::ICopilotSessionNotify, "tovi::ICopilotSessionNotify")

/// The session channel: chat requests through the client manager, with the chat session kept by
/// a KSessionManager.
///
/// Every request goes to the client manager with the channel itself as receiver. The session
/// manager decides whether a request goes out now, is held back while a session is being
/// created, or fails; and whether a result reaches the caller. Results reach the caller always
/// under the task identifier the caller was given, also when the request had to go out again
/// under another one after the session was re-created.
class ToviSessionNotify : public QObject, public tovi::ICopilotSessionNotify
{
    Q_OBJECT
    Q_INTERFACES(tovi::ICopilotSessionNotify)
public:
    using RequestCallback = std::function<bool(const QString &taskId, const tovi::ToviIpcResult &result)>;

    ToviSessionNotify();
    ~ToviSessionNotify() override;

    // tovi::ICopilotNotify
    QString asyncCall(const QString &method, QGenericArgument arg, QObject *hostObj, const QString &callbackMethod) override;
    QString request(const tovi::ToviIpcArg &arg, const RequestCallback &callback) override;
    // tovi::ICopilotSessionNotify
    tovi::ISessionManager *sessionManager() override;

    /// The session manager itself, null before the first session request.
    KSessionManager *sessionManagerObject() const { return m_sessionManager; }

    // Read access for tests and diagnostics.
    QStringList recordIds() const { return m_callbacks.keys(); }
    bool hasRecord(const QString &taskId) const { return m_callbacks.contains(taskId); }
    KSessionCob record(const QString &taskId) const { return m_callbacks.value(taskId); }
    bool hasRequestCallback(const QString &taskId) const { return m_requestCallbacks.contains(taskId); }

public Q_SLOTS:
    void onCopilotResponse(QString taskId, tovi::ToviIpcResult result);
    void onCreateSessionResponse(QString taskId, tovi::ToviIpcResult result);
    void onCreateSession(tovi::ToviIpcArg request);
    void onSessionResponse(QMap<QString, KSessionManager::KSessionRelatedResponseContext> responses);
    void onSessionRequest(QMap<QString, KSessionManager::KSessionRelatedRequestContext> requests);

private:
    void ensureSessionManager();
    /// The record of taskId, or null (logged) when there is none.
    const KSessionCob *checkHasCallback(const QString &taskId, const char *function) const;
    /// Hands the request to the client manager with this channel's slot as receiver.
    QString send(const tovi::ToviIpcArg &request, const QString &ipcMethod, const QString &slot, const QString &taskId);
    void logCall(const char *function, const QString &action, const QString &taskId) const;

    QMap<QString, KSessionCob> m_callbacks;
    QMap<QString, RequestCallback> m_requestCallbacks;
    KSessionManager *m_sessionManager = nullptr; // child, made by the first session request
};

#endif
