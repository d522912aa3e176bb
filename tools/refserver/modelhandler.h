// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_REFSERVER_MODELHANDLER_H
#define TOVI_REFSERVER_MODELHANDLER_H

#include "chatcalls.h"
#include "modelclient.h"

#include <QHash>
#include <QNetworkAccessManager>
#include <QObject>

#include <list>
#include <memory>

namespace refserver {

/// Answers chat questions with a model server (see ModelAnswer): the call is accepted at once,
/// and every piece of the model's answer is pushed as it arrives, shaped as the server's own
/// chat answer's pieces; the end of the answer is a final piece with no text, a failure a
/// final service error (ModelError). The model gets the session's conversation so far (the
/// system message first). Closing a session ends its answers in progress (a final piece marked
/// "cancelled") and forgets its conversation; the server's own session handler still answers
/// the close, and still refuses questions in sessions that are gone.
class ModelHandler : public QObject, public ActionHandler
{
    Q_OBJECT
public:
    ModelHandler(const ModelSettings &settings, BuiltInHandlers builtIns, QObject *parent = nullptr);
    ~ModelHandler() override;

    bool handle(const Request &request, Responder &responder) override;

    /// Conversations kept: the newest sessions, the latest messages of each.
    static constexpr int MaxSessions = 256;
    static constexpr int MaxMessagesPerSession = 64;
    int answersInProgress() const { return int(m_answers.size()); }
    /// True when the server's session handler refused the last call instead of the model.
    bool lastRefusedBySession() const { return m_lastRefused; }

private:
    struct Answer;
    void start(const ChatCall &chat, std::shared_ptr<LateResults> results);
    void end(Answer *answer);
    void remember(const QString &sessionId, const QString &question, const QString &reply);

    ModelSettings m_settings;
    BuiltInHandlers m_builtIns;
    QNetworkAccessManager m_network;
    std::list<std::unique_ptr<Answer>> m_answers;
    QHash<QString, QJsonArray> m_conversations;
    QStringList m_sessionOrder; ///< oldest first, for the bound
    bool m_lastRefused = false;
};

} // namespace refserver

#endif
