// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_SESSION_KSESSIONMANAGER_H
#define TOVI_SESSION_KSESSIONMANAGER_H

#include <toviclient/icopilotnotify.h>
#include <toviclient/tovitypes.h>

#include <QHash>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

class QTimer;

Q_DECLARE_INTERFACE(tovi::ISessionManager, "tovi::ISessionManager")

/// Keeps the one server-side chat session of a session channel.
///
/// The channel asks the manager, for every outgoing session request, whether it may go out now
/// (handlerSessionRequest) and, for every result, whether the caller may see it
/// (handlerSessionResponse). The manager remembers the request that created the session, reads
/// the identifier and lifetime from its result, writes the identifier into later requests, holds
/// requests back while a new session is being created, and re-creates the session when it expires
/// or the server reports it expired ("50101").
///
/// It never sends anything itself: it asks the channel, through three signals that the channel
/// connects queued, to create the session again, to deliver results the manager made up, and to
/// send held-back requests. Everything runs on the thread of the host's event loop.
class KSessionManager : public QObject, public tovi::ISessionManager
{
    Q_OBJECT
    Q_INTERFACES(tovi::ISessionManager)
public:
    /// The numbers appear in log lines; 2 is not used.
    enum SessionState : qint32 {
        Uninit = 0,
        Creating = 1,
        Valid = 3,
        Invalid = 4,
    };
    Q_ENUM(SessionState)

    /// A session request as the manager keeps it.
    struct KSessionRelatedRequestContext {
        bool resetExpireTimer = true; ///< the request's first result pushes the expiry back
        QPointer<QObject> hostObj;
        QString callbackMethod;
        tovi::ToviIpcArg arg;
        /// True while the request waits for a session: held back during a creation, or refused
        /// with "50101". False while it is being answered under the session it went out with;
        /// such a request is never sent a second time because the session was renewed, or its
        /// caller would get two answers interleaved under one task identifier.
        bool waitingForSession = true;
    };

    /// A result the manager made up, for hostObj's slot callbackMethod.
    struct KSessionRelatedResponseContext {
        QPointer<QObject> hostObj;
        QString callbackMethod;
        tovi::ToviIpcResult result;
    };

    /// Seconds of lifetime kept in reserve: the session is renewed this long before it ends.
    static constexpr qint64 ReservedTimeSeconds = 5;

    explicit KSessionManager(QObject *parent = nullptr);
    ~KSessionManager() override;

    // tovi::ISessionManager
    QString sessionId() override;
    bool isEnableV5() override;

    /// For a session request that does not create the session: gives it a new task identifier
    /// (written to taskId) and returns true when it may go out now, with the session identifier
    /// written into it. False when it is held back for a session being created, or failed (the
    /// failure reaches hostObj through sigSessionResponse).
    bool handlerSessionRequest(tovi::ToviIpcArg &request, QString &taskId, QObject *hostObj, const QString &callbackMethod);
    /// Updates the session from a result of request; false when the result is swallowed.
    bool handlerSessionResponse(const QString &taskId, const tovi::ToviIpcResult &result, const tovi::ToviIpcArg &request);
    /// Remembers the create-session request that is about to go out.
    void setCreateSessionArg(const tovi::ToviIpcArg &request);
    /// Writes the session identifier into a request that is about to be sent again.
    void insertSessionId(tovi::ToviIpcArg &request);

    // Request rules: they look only at the request.
    static QStringList sessionRelatedActions();
    static bool isSessionRelatedRequest(const tovi::ToviIpcArg &request);
    static bool isCreateSessionRequest(const tovi::ToviIpcArg &request);
    static bool isV5HttpApi(const QJsonObject &ext, const QString &path);
    /// The "ext" member of a request's arguments as a JSON object (empty when absent or not one).
    static QJsonObject extOf(const QVariantMap &argMap);

    // Read access for tests and diagnostics.
    SessionState sessionState() const { return m_sessionState; }
    qint64 createAt() const { return m_createAt; }
    qint64 expireAt() const { return m_expireAt; }
    qint64 expireTimeInterval() const { return m_expireTimeInterval; }
    tovi::ToviIpcArg createSessionArg() const { return m_createSessionArg; }
    /// The expiry timer, null until the first session was read.
    QTimer *expireTimer() const { return m_expireTimer; }
    QStringList sessionCallbackIds() const { return m_sessionCallbacks.keys(); }

Q_SIGNALS:
    void sigCreateSession(tovi::ToviIpcArg request);
    void sigSessionResponse(QMap<QString, KSessionManager::KSessionRelatedResponseContext> responses);
    void sigSessionRequest(QMap<QString, KSessionManager::KSessionRelatedRequestContext> requests);

private:
    /// A request that closes the session: "close_session", or the v5 close path of the current session.
    bool isClosingRequest(const tovi::ToviIpcArg &request) const;
    void parseSessionData(const tovi::ToviIpcResult &result);
    void createSessionFailedResponse();
    void sendSessionUninitResponse(QObject *hostObj, const QString &callbackMethod, const QString &taskId);
    void clearSessionData();
    void startSessionExpireTimer();
    void stopSessionExpireTimer();
    void onSessionExpired();
    /// Keeps the request under taskId until it finishes or is sent again; waiting tells whether it
    /// waits for a session or went out now.
    void storeRequest(const QString &taskId, QObject *hostObj, const QString &callbackMethod, const tovi::ToviIpcArg &request,
                      bool waiting);
    /// Takes the requests that wait for a session out of m_sessionCallbacks; the ones being
    /// answered stay until their last result.
    QMap<QString, KSessionRelatedRequestContext> takeWaitingRequests();
    /// Moves into Creating and asks for a new session, unless a creation already runs.
    void startCreating();
    bool insertSession(tovi::ToviIpcArg &request);
    void fillSessionId(QJsonObject &data, QJsonObject &ext);

    tovi::ToviIpcArg m_createSessionArg;
    /// Counts setCreateSessionArg calls, so that a close can tell whether a creation went out
    /// after it.
    quint64 m_createSessionArgGeneration = 0;
    /// Closing requests sent and not answered yet, with the creation count when they left.
    QHash<QString, quint64> m_closesInFlight;
    QString m_sessionId;
    qint64 m_createAt = 0;
    qint64 m_expireAt = 0;
    qint64 m_expireTimeInterval = 0;
    SessionState m_sessionState = Uninit;
    QTimer *m_expireTimer = nullptr; // child, made when a session first gets a lifetime
    QMap<QString, KSessionRelatedRequestContext> m_sessionCallbacks;
};

Q_DECLARE_METATYPE(KSessionManager::KSessionRelatedRequestContext)
Q_DECLARE_METATYPE(KSessionManager::KSessionRelatedResponseContext)

#endif
