// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "chatcommand.h"
#include "clioutput.h"
#include "cliprogress.h"
#include "clitext.h"

#include <toviclient/toviclient.h>

namespace {

// Runs a chat round as a chain of results: create the session, ask, close. start() opens the
// channel and sends the first request; send() stores the task identifier of each request, and the
// channel delivers results to onResult(). There m_stage selects the awaited task, and its handler
// either sends the next request or finishes the command. The exit code of the answer waits in
// m_answerExitCode until the session is closed.
const QString createAction = QStringLiteral("get_chat_session");
const QString askAction = QStringLiteral("send_completion_msg");
const QString closeAction = QStringLiteral("close_session");

const QString v5CreatePath = QStringLiteral("/office/v5/ai/sessions/create");
// close() puts the session identifier in place of %1.
const QString v5ClosePath = QStringLiteral("/office/v5/ai/sessions/%1/close");

} // namespace

ChatCommand::~ChatCommand()
{
    DestroyCopilotChannel(m_channel);
}

void ChatCommand::start()
{
    m_channel = CreateCopilotSessionChannel();
    if (!m_channel) {
        fail(CliText::tr("this build of the library offers no session channel"));
        return;
    }
    m_progress.start();
    m_stage = Stage::Creating;
    send(createAction, QJsonObject(), ext(v5CreatePath), m_createTaskId);
}

QJsonObject ChatCommand::ext(const QString &apiPath) const
{
    // send() leaves an empty object out of the arguments, so without --v5 no "ext" travels.
    if (!m_invocation.v5)
        return QJsonObject();
    QJsonObject ext{{QStringLiteral("enable_v5"), true}};
    // Creating and closing name an HTTP path; ask() gives none, so its v5 "ext" holds "enable_v5"
    // alone.
    if (!apiPath.isEmpty()) {
        ext.insert(QStringLiteral("use_http"), true);
        ext.insert(QStringLiteral("api_path"), apiPath);
        ext.insert(QStringLiteral("api_method"), QStringLiteral("POST"));
    }
    return ext;
}

bool ChatCommand::send(const QString &action, const QJsonObject &data, const QJsonObject &ext, QString &taskId)
{
    QVariantMap argMap{{QStringLiteral("data"), data}};
    if (!ext.isEmpty())
        argMap.insert(QStringLiteral("ext"), ext);
    const tovi::ToviIpcArg arg{action, argMap};
    taskId = m_channel->asyncCall(QStringLiteral("copilotIpcCall"), Q_ARG(tovi::ToviIpcArg, arg), this, QStringLiteral("onResult"));
    m_output.requestSent(action, arg.argMap, taskId);
    // An empty identifier means no result will come to wait for. fail() has then finished the
    // command, which is why the callers can ignore the return value.
    if (taskId.isEmpty()) {
        fail(CliText::tr("the library did not take the %1 request").arg(action));
        return false;
    }
    return true;
}

QString ChatCommand::sessionId() const
{
    tovi::ISessionManager *manager = m_channel ? m_channel->sessionManager() : nullptr;
    return manager ? manager->sessionId() : QString();
}

void ChatCommand::onResult(QString taskId, tovi::ToviIpcResult result)
{
    // Results that arrive after the command has ended are neither shown nor acted on.
    if (isFinished())
        return;
    m_output.resultArrived(taskId, result);
    switch (m_stage) {
    case Stage::Creating:
        if (taskId == m_createTaskId) {
            m_output.jsonLine(taskId, result);
            onCreateResult(result);
        }
        break;
    case Stage::Asking:
        if (taskId == m_askTaskId) {
            m_output.jsonLine(taskId, result);
            onAnswer(result);
        }
        break;
    case Stage::Closing:
        if (taskId == m_closeTaskId) {
            m_output.jsonLine(taskId, result);
            onCloseResult(result);
        }
        break;
    case Stage::Idle:
        break;
    }
}

void ChatCommand::onCreateResult(const tovi::ToviIpcResult &result)
{
    // No session exists to close after a failed creation, so the command ends here.
    if (const int code = exitCodeOf(result)) {
        m_output.resultError(result);
        finish(code);
        return;
    }
    // The channel has read the session from this result before handing it on.
    if (!sessionId().isEmpty()) {
        // Asks as soon as an identifier is there, even if this result is not the final one. The
        // stage then changes, and later results of the creation are passed over by onResult().
        ask();
        return;
    }
    if (isFinalResult(result))
        fail(CliText::tr("the server created no chat session: its answer to %1 carried no session identifier").arg(createAction));
}

void ChatCommand::ask()
{
    m_stage = Stage::Asking;
    const QJsonObject data{{QStringLiteral("content"), m_invocation.text}};
    send(askAction, data, ext(), m_askTaskId);
}

void ChatCommand::onAnswer(const tovi::ToviIpcResult &result)
{
    m_progress.addPiece();
    m_output.text(m_answer.add(result.resultMap.value(QStringLiteral("data")).toString()));
    if (!isFinalResult(result))
        return;
    m_output.endLine();
    m_answerExitCode = exitCodeOf(result);
    // An error does not end the round: the session is still closed, and the code is kept for the
    // end.
    if (m_answerExitCode != 0)
        m_output.resultError(result);
    close();
}

void ChatCommand::close()
{
    const QString id = sessionId();
    if (id.isEmpty()) {
        finish(m_answerExitCode);
        return;
    }
    m_stage = Stage::Closing;
    send(closeAction, QJsonObject(), ext(v5ClosePath.arg(id)), m_closeTaskId);
}

void ChatCommand::onCloseResult(const tovi::ToviIpcResult &result)
{
    if (!isFinalResult(result))
        return;
    const int code = exitCodeOf(result);
    if (code != 0)
        m_output.resultError(result);
    // The answer's error wins over the closing's: 1 and then 4 gives 1, while 0 and then 4 gives
    // 4.
    finish(m_answerExitCode != 0 ? m_answerExitCode : code);
}
