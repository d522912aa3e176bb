// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_REFSERVER_MODELCLIENT_H
#define TOVI_REFSERVER_MODELCLIENT_H

#include "eventstreamreader.h"

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QTimer>
#include <QUrl>

class QNetworkReply;

namespace refserver {

/// A model server that speaks the OpenAI-compatible chat-completions API (llama.cpp's server,
/// Ollama, vLLM, hosted services), as the command line gives it.
struct ModelSettings {
    /// The API's base, such as http://127.0.0.1:8080/v1; requests go to URL/chat/completions.
    QUrl url;
    QString model; ///< "model" of each request; left out when empty
    QString apiKey; ///< sent as a bearer token when not empty; never printed
    QString system; ///< a system message before the conversation, when not empty
    /// Nothing received for this long ends the answer with an error.
    int idleTimeoutMs = 60000;

    /// The endpoint of the chat completions.
    QUrl completionsUrl() const;
    /// A URL the client can use (http or https, with a host); else why not.
    static QString checkUrl(const QUrl &url);
    /// The key in the file at path, surrounding blanks and the final newline left out; false
    /// with *error when the file cannot be read, is not a regular file, is open to other
    /// users (as ssh refuses a private key), is empty or far too long. The key is not copied
    /// into *error.
    static bool readApiKey(const QString &path, QString *key, QString *error);
};

/// Codes of the error results a model answer can end with: codes the library's message table
/// knows, so that an application shows a sentence that fits.
namespace ModelError {
enum : int {
    Unavailable = 50001, ///< no connection, an HTTP error, a stream that broke off or made no sense
    TimedOut = 50005, ///< nothing arrived for the idle time
    Refused = 50014, ///< the model declined to answer (a content filter, a refusal)
    QuestionTooLong = 50018, ///< the request was too large for the model server (HTTP 413)
    QueueFull = 42901, ///< too many requests (HTTP 429)
    AccountRefused = 51003, ///< the key was refused (HTTP 401, 403)
};
}

/// One streamed answer of the model server: a POST of the conversation with "stream": true,
/// whose server-sent events are read as they arrive. Each event's choices[0].delta.content
/// becomes one piece; "[DONE]" or a finish_reason ends the answer. Everything else ends it with
/// an error: an HTTP error (with the server's own message from its error body), a refusal, a
/// connection that fails or closes before the end, nothing received for the idle time, an
/// event that is not JSON or a line over the reader's bound. Exactly one of finished() and
/// failed() is emitted, and nothing after it; abort() emits neither.
class ModelAnswer : public QObject
{
    Q_OBJECT
public:
    ModelAnswer(QNetworkAccessManager *network, const ModelSettings &settings, const QJsonArray &messages, QObject *parent = nullptr);
    ~ModelAnswer() override;

    /// Ends the request without a word: the asker is gone.
    void abort();
    /// The idle timer (for tests: its interval and whether it runs).
    const QTimer &idleTimer() const { return m_idle; }

Q_SIGNALS:
    void pieceArrived(const QString &text);
    void finished();
    void failed(int code, const QString &message);

private:
    void onReadyRead();
    void onFinished();
    void readEvents(const QByteArray &bytes);
    void readEvent(const QByteArray &data);
    void fail(int code, const QString &message);
    void succeed();
    void stop();
    int httpStatus() const;
    QString errorBodyMessage() const;

    QPointer<QNetworkReply> m_reply;
    EventStreamReader m_reader;
    QTimer m_idle;
    QByteArray m_body; ///< the body of an HTTP error or of an answer that was not streamed
    QString m_refusal;
    bool m_done = false;
};

} // namespace refserver

#endif
