// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVICLIENT_EXAMPLE_CHATWINDOW_H
#define TOVICLIENT_EXAMPLE_CHATWINDOW_H

#include <toviclient/toviclient.h>

#include <QJsonObject>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QTextBrowser;

/// A chat with the assistant in a window: a question box, the transcript in which each answer
/// grows as its pieces arrive, and a status line for the connection. It holds one chat session
/// on a session channel of the library, created when the window opens (and again after a
/// failure), and closed when the window closes.
class ChatWindow : public QWidget
{
    Q_OBJECT
public:
    explicit ChatWindow(QWidget *parent = nullptr);
    ~ChatWindow() override;

    QString statusText() const;
    QString transcriptText() const;

public Q_SLOTS:
    /// Asks the question in the question box; it waits for the session when there is none yet.
    void ask();
    /// Where the session channel delivers every result.
    void onChatResult(QString taskId, tovi::ToviIpcResult result);

Q_SIGNALS:
    /// The answer being received grew; answer is all of it so far.
    void answerGrew(const QString &answer);
    /// The answer is complete.
    void answerFinished(const QString &answer);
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
    void showFailure(const tovi::ToviIpcResult &result);
    void setStatus(const QString &text);
    void appendBlock(const QString &label, const QString &text, const QColor &color);
    bool hasSession() const;
    static QString piecesText(int count);

    tovi::ICopilotSessionNotify *m_session = nullptr;
    QTextBrowser *m_transcript = nullptr;
    QLineEdit *m_question = nullptr;
    QPushButton *m_askButton = nullptr;
    QLabel *m_status = nullptr;

    QString m_createTask;
    QString m_askTask;
    QString m_closeTask;
    QString m_waitingQuestion;
    QString m_answer;
    int m_pieces = 0;
};

#endif
