// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "chatwindow.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace {

bool isFinal(const tovi::ToviIpcResult &result)
{
    return result.resultMap.value(QStringLiteral("msg_finished")).toBool();
}

QString errorCode(const tovi::ToviIpcResult &result)
{
    return result.resultMap.value(QStringLiteral("error_code")).toString();
}

/// The text of one piece of an answer: the "text" member of its "data".
QString pieceText(const tovi::ToviIpcResult &result)
{
    const QByteArray data = result.resultMap.value(QStringLiteral("data")).toString().toUtf8();
    return QJsonDocument::fromJson(data).object().value(QStringLiteral("text")).toString();
}

// How long a closing window waits for the server to confirm the end of the session.
constexpr int CloseWaitMs = 2000;

} // namespace

ChatWindow::ChatWindow(QWidget *parent)
    : QWidget(parent)
    , m_session(CreateCopilotSessionChannel())
    , m_transcript(new QTextBrowser(this))
    , m_question(new QLineEdit(this))
    , m_askButton(new QPushButton(tr("Ask"), this))
    , m_status(new QLabel(this))
{
    setWindowTitle(tr("Assistant"));
    m_transcript->setObjectName(QStringLiteral("transcript"));
    m_question->setObjectName(QStringLiteral("question"));
    m_question->setPlaceholderText(tr("Ask the assistant something"));
    m_askButton->setObjectName(QStringLiteral("ask"));
    m_askButton->setDefault(true);
    m_status->setObjectName(QStringLiteral("status"));

    auto *questionRow = new QHBoxLayout;
    questionRow->addWidget(m_question, 1);
    questionRow->addWidget(m_askButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_transcript, 1);
    layout->addLayout(questionRow);
    layout->addWidget(m_status);

    connect(m_askButton, &QPushButton::clicked, this, &ChatWindow::ask);
    connect(m_question, &QLineEdit::returnPressed, this, &ChatWindow::ask);

    // Results arrive queued at onChatResult(QString, tovi::ToviIpcResult), by name.
    qRegisterMetaType<tovi::ToviIpcResult>("tovi::ToviIpcResult");
    InitErrorMessageResource();
    createSession();
}

ChatWindow::~ChatWindow()
{
    // The caller owns its channels; results still on their way are dropped with it.
    DestroyCopilotChannel(m_session);
}

QString ChatWindow::statusText() const
{
    return m_status->text();
}

QString ChatWindow::transcriptText() const
{
    return m_transcript->toPlainText();
}

void ChatWindow::ask()
{
    const QString question = m_question->text().trimmed();
    if (question.isEmpty() || !m_askTask.isEmpty() || !m_session)
        return;
    m_question->clear();
    appendBlock(tr("You"), question, palette().color(QPalette::Text));
    if (hasSession()) {
        sendQuestion(question);
        return;
    }
    // A chat request made before the session exists fails: the question waits for it.
    m_waitingQuestion = question;
    if (m_createTask.isEmpty())
        createSession();
}

void ChatWindow::onChatResult(QString taskId, tovi::ToviIpcResult result)
{
    if (taskId == m_closeTask) {
        if (isFinal(result)) {
            m_closeTask.clear();
            m_createTask.clear();
            const QPointer<ChatWindow> self(this);
            if (errorCode(result).isEmpty())
                Q_EMIT sessionClosed();
            if (self)
                close();
        }
        return;
    }
    if (!errorCode(result).isEmpty()) {
        if (taskId == m_createTask || taskId == m_askTask) {
            m_createTask.clear();
            m_askTask.clear();
            m_waitingQuestion.clear();
            showFailure(result);
        }
        return;
    }
    if (taskId == m_createTask) {
        // The channel read the session from this result before handing it over.
        if (!hasSession())
            return;
        m_createTask.clear();
        setStatus(tr("Connected to the assistant (session %1)").arg(m_session->sessionManager()->sessionId()));
        if (!m_waitingQuestion.isEmpty())
            sendQuestion(std::exchange(m_waitingQuestion, QString()));
    } else if (taskId == m_askTask) {
        const QString piece = pieceText(result);
        if (!piece.isEmpty()) {
            ++m_pieces;
            m_answer += piece;
            QTextCursor cursor(m_transcript->document());
            cursor.movePosition(QTextCursor::End);
            cursor.insertText(piece, QTextCharFormat());
            m_transcript->ensureCursorVisible();
            setStatus(tr("Receiving the answer: %1").arg(piecesText(m_pieces)));
            Q_EMIT answerGrew(m_answer);
        }
        if (isFinal(result)) {
            m_askTask.clear();
            m_askButton->setEnabled(true);
            setStatus(tr("Connected: answered in %1").arg(piecesText(m_pieces)));
            Q_EMIT answerFinished(m_answer);
        }
    }
}

void ChatWindow::closeEvent(QCloseEvent *event)
{
    if (!hasSession() || !m_closeTask.isEmpty() || !isVisible()) {
        event->accept();
        return;
    }
    // The server keeps a session until it is told to close it: tell it, then close the window
    // once it answered, or after a short wait when it does not.
    m_closeTask = send(QStringLiteral("close_session"), QJsonObject());
    setStatus(tr("Closing the session"));
    hide();
    QTimer::singleShot(CloseWaitMs, this, [this] {
        m_closeTask.clear();
        m_createTask.clear();
        close();
    });
    event->ignore();
}

void ChatWindow::createSession()
{
    if (!m_session) {
        setStatus(tr("This library offers no session channel"));
        return;
    }
    setStatus(tr("Connecting to the assistant"));
    m_createTask = send(QStringLiteral("get_chat_session"), QJsonObject());
}

void ChatWindow::sendQuestion(const QString &question)
{
    m_answer.clear();
    m_pieces = 0;
    m_askButton->setEnabled(false);
    appendBlock(tr("Assistant"), QString(), palette().color(QPalette::Text));
    setStatus(tr("Waiting for the answer"));
    m_askTask = send(QStringLiteral("send_completion_msg"), QJsonObject{{QStringLiteral("content"), question}});
}

QString ChatWindow::send(const QString &action, const QJsonObject &data)
{
    const tovi::ToviIpcArg arg{action, {{QStringLiteral("data"), data}}};
    return m_session->asyncCall(QStringLiteral("copilotIpcCall"), Q_ARG(tovi::ToviIpcArg, arg), this, QStringLiteral("onChatResult"));
}

void ChatWindow::showFailure(const tovi::ToviIpcResult &result)
{
    const QString code = errorCode(result);
    QString message;
    GetErrorMessage(code, message, 0);
    appendBlock(QString(), message, QColor(0xb0, 0x20, 0x20));
    m_askButton->setEnabled(true);
    // Without a connection the next question creates a new session first.
    const bool connectionLost = result.state == tovi::StateIpcUnconnected || result.state == tovi::StateIpcDisconnected;
    setStatus(connectionLost ? tr("Not connected to the assistant server") : tr("The assistant could not answer"));
    Q_EMIT requestFailed(code, message);
}

void ChatWindow::setStatus(const QString &text)
{
    m_status->setText(text);
}

void ChatWindow::appendBlock(const QString &label, const QString &text, const QColor &color)
{
    QTextCursor cursor(m_transcript->document());
    cursor.movePosition(QTextCursor::End);
    if (!m_transcript->document()->isEmpty())
        cursor.insertBlock();
    QTextCharFormat format;
    format.setForeground(color);
    if (!label.isEmpty()) {
        QTextCharFormat bold = format;
        bold.setFontWeight(QFont::Bold);
        cursor.insertText(label + QStringLiteral(": "), bold);
    }
    cursor.insertText(text, format);
}

QString ChatWindow::piecesText(int count)
{
    return count == 1 ? tr("1 piece") : tr("%1 pieces").arg(count);
}

bool ChatWindow::hasSession() const
{
    return m_session && m_session->sessionManager() && !m_session->sessionManager()->sessionId().isEmpty();
}
