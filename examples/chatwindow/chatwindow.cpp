// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "chatwindow.h"
#include "statuslabel.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QTranslator>
#include <QVBoxLayout>

#include <utility>

namespace {

// A result without the member counts as not final, because a missing value converts to false.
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
    // "data" is a string that itself holds JSON: {"text":"Hi"} gives "Hi". Text that does not
    // parse gives an empty document and so an empty piece, which onChatResult() skips.
    const QByteArray data = result.resultMap.value(QStringLiteral("data")).toString().toUtf8();
    return QJsonDocument::fromJson(data).object().value(QStringLiteral("text")).toString();
}

// How long a closing window waits for the server to confirm the end of the session.
constexpr int CloseWaitMs = 2000;
// Space above each turn of the transcript, in pixels.
constexpr int TurnSpacing = 14;

const QColor errorColor(0xb0, 0x20, 0x20);

// Code spans and blocks of the answer on a tinted ground: the fixed font they get alone may look
// like any other where the system has no monospaced one.
// The font family a fragment is set in. Qt 6 keeps it as the first of the format's families, and
// its fontFamily() takes that without looking whether there is one (a fatal error without).
QString familyOf(const QTextCharFormat &format)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return format.fontFamilies().toStringList().value(0);
#else
    return format.fontFamily();
#endif
}

void tintCode(QTextDocument &answer)
{
    const QString fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    QVector<QPair<int, int>> spans;
    for (QTextBlock block = answer.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (familyOf(fragment.charFormat()) == fixed || fragment.charFormat().fontFixedPitch())
                spans.append({fragment.position(), fragment.length()});
        }
    }
    QTextCharFormat tinted;
    tinted.setBackground(QColor(0xec, 0xec, 0xec));
    for (const auto &span : qAsConst(spans)) {
        QTextCursor cursor(&answer);
        cursor.setPosition(span.first);
        cursor.setPosition(span.first + span.second, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(tinted);
    }
}

} // namespace

#ifdef TOVI_CHATWINDOW_CATALOGUE
// The catalogue is compiled into the window's library; a static library's resources are
// registered by hand.
static void registerCatalogueResource()
{
    Q_INIT_RESOURCE(chatwindow_catalogue);
}
#endif

bool ChatWindow::installCatalogue(const QLocale &locale)
{
    static QPointer<QTranslator> installed;
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
    }
#ifdef TOVI_CHATWINDOW_CATALOGUE
    registerCatalogueResource();
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(locale, QStringLiteral("chatwindow"), QStringLiteral("_"), QStringLiteral(":/chatwindow/translations"))) {
        QCoreApplication::installTranslator(translator);
        installed = translator;
        return true;
    }
    delete translator;
#else
    Q_UNUSED(locale)
#endif
    return false;
}

ChatWindow::ChatWindow(QWidget *parent)
    : QWidget(parent)
    , m_session(CreateCopilotSessionChannel())
    , m_transcript(new QTextBrowser(this))
    , m_question(new QLineEdit(this))
    , m_askButton(new QPushButton(tr("Ask"), this))
    , m_stopButton(new QPushButton(tr("Stop"), this))
    , m_status(new StatusLabel(this))
{
    setWindowTitle(tr("Assistant"));
    m_transcript->setObjectName(QStringLiteral("transcript"));
    m_transcript->setOpenExternalLinks(true);
    m_question->setObjectName(QStringLiteral("question"));
    m_question->setPlaceholderText(tr("Ask the assistant something"));
    m_askButton->setObjectName(QStringLiteral("ask"));
    m_askButton->setDefault(true);
    m_stopButton->setObjectName(QStringLiteral("stop"));
    m_stopButton->setToolTip(tr("Stop the answer"));
    m_stopButton->setEnabled(false);
    m_status->setObjectName(QStringLiteral("status"));

    auto *questionRow = new QHBoxLayout;
    questionRow->addWidget(m_question, 1);
    questionRow->addWidget(m_askButton);
    questionRow->addWidget(m_stopButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_transcript, 1);
    layout->addLayout(questionRow);
    layout->addWidget(m_status);

    connect(m_askButton, &QPushButton::clicked, this, &ChatWindow::ask);
    connect(m_stopButton, &QPushButton::clicked, this, &ChatWindow::stop);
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
    return m_status->fullText();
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
    appendTurn(tr("You"), question, palette().color(QPalette::Text));
    if (hasSession()) {
        sendQuestion(question);
        return;
    }
    // A chat request made before the session exists fails: the question waits for it.
    m_waitingQuestion = question;
    if (m_createTask.isEmpty())
        createSession();
}

void ChatWindow::stop()
{
    if (m_askTask.isEmpty())
        return;
    // The session knows its answer under way; what still comes of it is not shown.
    send(QStringLiteral("stop_completion_msg"), QJsonObject());
    m_askTask.clear();
    setAnswering(false);
    QTextCursor cursor(m_transcript->document());
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat format;
    format.setForeground(palette().color(QPalette::PlaceholderText));
    format.setFontItalic(true);
    cursor.insertText(QStringLiteral(" ") + tr("[stopped]"), format);
    scrollToEnd();
    setStatus(tr("Connected: the answer was stopped"));
    Q_EMIT answerStopped(m_answer);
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
            // A session that failed before anything was asked is the status line's business;
            // a question that could not be answered gets its answer in the transcript.
            const bool asked = taskId == m_askTask || !m_waitingQuestion.isEmpty();
            m_createTask.clear();
            m_askTask.clear();
            m_waitingQuestion.clear();
            showFailure(result, asked);
        }
        return;
    }
    if (taskId == m_createTask) {
        // The channel read the session from this result before handing it over.
        if (!hasSession())
            return;
        m_createTask.clear();
        setStatus(tr("Connected"));
        if (!m_waitingQuestion.isEmpty())
            sendQuestion(std::exchange(m_waitingQuestion, QString()));
    } else if (taskId == m_askTask) {
        const QString piece = pieceText(result);
        if (!piece.isEmpty()) {
            m_answer += piece;
            renderAnswer();
            Q_EMIT answerGrew(m_answer);
        }
        if (isFinal(result)) {
            m_askTask.clear();
            setAnswering(false);
            setStatus(tr("Connected"));
            Q_EMIT answerFinished(m_answer);
        }
    }
}

void ChatWindow::closeEvent(QCloseEvent *event)
{
    // Accepts when there is no session to end, when the user closes again during the wait, and on
    // the close() that follows the answer or the timeout. That last call finds m_closeTask
    // cleared, so the hidden window is what tells it apart from a first close.
    if (!hasSession() || !m_closeTask.isEmpty() || !isVisible()) {
        event->accept();
        return;
    }
    // The server keeps a session until it is told to close it: tell it, then close the window
    // once it answered, or after a short wait when it does not.
    m_closeTask = send(QStringLiteral("close_session"), QJsonObject());
    setStatus(tr("Closing the session"));
    hide();
    // With this as context the timer does nothing once the window is destroyed. Clearing
    // m_closeTask makes an answer that comes after the wait match nothing.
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
    setStatus(tr("Connecting to the assistant…"));
    m_createTask = send(QStringLiteral("get_chat_session"), QJsonObject());
}

void ChatWindow::sendQuestion(const QString &question)
{
    m_answer.clear();
    appendTurn(tr("Assistant"), QString(), palette().color(QPalette::Text));
    m_answerStart = m_transcript->document()->characterCount() - 1;
    setStatus(tr("Answering…"));
    m_askTask = send(QStringLiteral("send_completion_msg"), QJsonObject{{QStringLiteral("content"), question}});
    setAnswering(!m_askTask.isEmpty());
}

QString ChatWindow::send(const QString &action, const QJsonObject &data)
{
    // Needs a non-null m_session, which the callers check. Q_ARG only points to arg, so arg must
    // be a named object that lives through the call.
    const tovi::ToviIpcArg arg{action, {{QStringLiteral("data"), data}}};
    return m_session->asyncCall(QStringLiteral("copilotIpcCall"), Q_ARG(tovi::ToviIpcArg, arg), this, QStringLiteral("onChatResult"));
}

void ChatWindow::showFailure(const tovi::ToviIpcResult &result, bool inTranscript)
{
    const QString code = errorCode(result);
    QString message;
    GetErrorMessage(code, message, 0);
    if (inTranscript)
        appendTurn(QString(), message, errorColor);
    setAnswering(false);
    // Without a connection the next question creates a new session first. The failure's name
    // (FailedOnIpcUnconnected, ...) tells a developer which, where the message is general.
    const bool connectionLost = result.state == tovi::StateIpcUnconnected || result.state == tovi::StateIpcDisconnected;
    QString cause = message;
    const QString name = result.resultMap.value(QStringLiteral("error_message")).toString();
    if (!name.isEmpty() && name != message)
        cause += QStringLiteral(" (") + name + QLatin1Char(')');
    setStatus(connectionLost ? tr("Not connected to the assistant server: %1").arg(cause)
                             : tr("The assistant could not answer: %1").arg(cause));
    Q_EMIT requestFailed(code, message);
}

void ChatWindow::setStatus(const QString &text)
{
    m_status->setFullText(text);
}

void ChatWindow::setAnswering(bool answering)
{
    m_askButton->setEnabled(!answering);
    m_stopButton->setEnabled(answering);
}

void ChatWindow::appendTurn(const QString &label, const QString &text, const QColor &color)
{
    QTextCursor cursor(m_transcript->document());
    cursor.movePosition(QTextCursor::End);
    if (!m_transcript->document()->isEmpty()) {
        QTextBlockFormat spaced;
        spaced.setTopMargin(TurnSpacing);
        cursor.insertBlock(spaced, QTextCharFormat());
    }
    QTextCharFormat format;
    format.setForeground(color);
    if (!label.isEmpty()) {
        QTextCharFormat bold = format;
        bold.setFontWeight(QFont::Bold);
        cursor.insertText(label + QStringLiteral(": "), bold);
    }
    cursor.insertText(text, format);
    scrollToEnd();
}

void ChatWindow::renderAnswer()
{
    QTextCursor cursor(m_transcript->document());
    cursor.setPosition(m_answerStart);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    // The answer so far as a document of its own, read as Markdown (an unfinished construct
    // shows as text until its end arrives), then copied into place.
    QTextDocument answer;
    answer.setDefaultFont(m_transcript->document()->defaultFont());
    answer.setMarkdown(m_answer);
    tintCode(answer);
    cursor.setCharFormat(QTextCharFormat());
    cursor.insertFragment(QTextDocumentFragment(&answer));
    scrollToEnd();
}

void ChatWindow::scrollToEnd()
{
    // Laid out up to the end first, so that the scroll bar knows the whole height.
    QTextCursor end(m_transcript->document());
    end.movePosition(QTextCursor::End);
    m_transcript->setTextCursor(end);
    m_transcript->ensureCursorVisible();
    QScrollBar *bar = m_transcript->verticalScrollBar();
    bar->setValue(bar->maximum());
}

bool ChatWindow::hasSession() const
{
    // Asks the channel each time instead of keeping a flag, so the answer follows the channel's
    // own state. The order matters: each test guards the dereference after it.
    return m_session && m_session->sessionManager() && !m_session->sessionManager()->sessionId().isEmpty();
}
