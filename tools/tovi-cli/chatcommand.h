// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_TOVICLI_CHATCOMMAND_H
#define TOVI_TOVICLI_CHATCOMMAND_H

#include "clicommand.h"
#include "streamedanswer.h"

#include <QJsonObject>

namespace tovi {
class ICopilotSessionNotify;
}

/// tovi-cli chat: a session channel's whole round. Creates the chat session, and once its
/// result has given the session an identifier, sends the question as a chat request, shows the
/// answer as it streams in, and closes the session. Each step waits for the previous one's result
/// because the channel fails chat requests made before the session exists.
class ChatCommand : public CliCommand
{
    Q_OBJECT
public:
    using CliCommand::CliCommand;
    ~ChatCommand() override;

    void start() override;

public Q_SLOTS:
    void onResult(QString taskId, tovi::ToviIpcResult result);

private:
    enum class Stage { Idle, Creating, Asking, Closing };

    void onCreateResult(const tovi::ToviIpcResult &result);
    void onAnswer(const tovi::ToviIpcResult &result);
    void onCloseResult(const tovi::ToviIpcResult &result);
    /// Sends one request on the channel; false (after writing why) when it was not taken.
    bool send(const QString &action, const QJsonObject &data, const QJsonObject &ext, QString &taskId);
    void ask();
    void close();
    QString sessionId() const;
    QJsonObject ext(const QString &apiPath = QString()) const;

    tovi::ICopilotSessionNotify *m_channel = nullptr;
    Stage m_stage = Stage::Idle;
    QString m_createTaskId;
    QString m_askTaskId;
    QString m_closeTaskId;
    StreamedAnswer m_answer;
    int m_answerExitCode = 0;
};

#endif
