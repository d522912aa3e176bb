// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVICLIENT_EXAMPLE_CHATWINDOW_H
#define TOVICLIENT_EXAMPLE_CHATWINDOW_H

#include <toviclient/toviclient.h>

#include <QJsonObject>
#include <QWidget>

class QLineEdit;
class QLocale;
class QPushButton;
class QTextBrowser;
class StatusLabel;

/// A chat with the assistant in a window: a question box with Ask and Stop, the transcript in
/// which each answer grows as its pieces arrive (rendered as the Markdown the service writes),
/// and a status line that says whether the assistant is there and answering. It holds one chat
/// session on a session channel of the library, created when the window opens (and again after a
/// failure), and closed when the window closes.
class ChatWindow : public QWidget
{
    Q_OBJECT
public:
    explicit ChatWindow(QWidget *parent = nullptr);
    ~ChatWindow() override;

    /// Installs the window's own catalogue for locale (its words: buttons, status, labels) in
    /// the application, in place of one installed before; false when there is none for it, and
    /// the words stay English. Call it before the window is made.
    static bool installCatalogue(const QLocale &locale);

    /// The whole status line (the label may show it cut short).
    QString statusText() const;
    QString transcriptText() const;

public Q_SLOTS:
    /// Asks the question in the question box; it waits for the session when there is none yet.
    void ask();
    /// Stops the answer being received: the service is told, the rest of it is not shown.
    void stop();
    /// Where the session channel delivers every result.
    void onChatResult(QString taskId, tovi::ToviIpcResult result);

Q_SIGNALS:
    /// The answer being received grew; answer is all of it so far.
    void answerGrew(const QString &answer);
    /// The answer is complete.
    void answerFinished(const QString &answer);
    /// The answer was stopped with what had come of it.
    void answerStopped(const QString &answer);
    /// A request failed; message is the localised text of errorCode, as shown.
    void requestFailed(const QString &errorCode, const QString &message);
    /// The server confirmed the end of the session the closing window asked for.
    void sessionClosed();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void createSession();
    void sendQuestion(const QString &question);
    QString send(const QString &action, const QJsonObject &data);
    void showFailure(const tovi::ToviIpcResult &result, bool inTranscript);
    void setStatus(const QString &text);
    void setAnswering(bool answering);
    /// Starts a turn of the transcript: its label in bold, then text in color.
    void appendTurn(const QString &label, const QString &text, const QColor &color);
    /// Replaces the answer being received with m_answer, rendered from Markdown.
    void renderAnswer();
    void scrollToEnd();
    bool hasSession() const;

    tovi::ICopilotSessionNotify *m_session = nullptr;
    QTextBrowser *m_transcript = nullptr;
    QLineEdit *m_question = nullptr;
    QPushButton *m_askButton = nullptr;
    QPushButton *m_stopButton = nullptr;
    StatusLabel *m_status = nullptr;

    QString m_createTask;
    QString m_askTask;
    QString m_closeTask;
    QString m_waitingQuestion;
    QString m_answer;
    /// Where the answer being received starts in the transcript.
    int m_answerStart = 0;
};

#endif
