// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "modelclient.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <sys/stat.h>

namespace refserver {

namespace {

/// An error body is read for its message only.
constexpr int kMaxBodyBytes = 64 * 1024;
// readApiKey asks for one byte more than this, which tells a file of exactly the limit from a
// longer one without reading the rest.
constexpr int kMaxKeyBytes = 16 * 1024;

// Text from the model server is made fit for a one-line message: runs of white space, newlines
// included, become single spaces, and at most 500 characters are kept.
QString quoted(const QString &text)
{
    return text.simplified().left(500);
}

} // namespace

QUrl ModelSettings::completionsUrl() const
{
    // Works on a copy, so the configured base stays as given. Trailing slashes go first: the paths
    // "/v1" and "/v1/" both become "/v1/chat/completions", and an empty path becomes
    // "/chat/completions".
    QUrl out = url;
    QString path = out.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    out.setPath(path + QStringLiteral("/chat/completions"));
    return out;
}

QString ModelSettings::checkUrl(const QUrl &url)
{
    // Each test returns what is wrong, worded to follow the name of the option or setting; an
    // empty string means the URL is accepted. Validity comes first because the later tests read
    // the URL's parts.
    if (!url.isValid())
        return url.errorString();
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        return QStringLiteral("wants an http:// or https:// URL");
    if (url.host().isEmpty())
        return QStringLiteral("names no host");
    if (!url.userInfo().isEmpty())
        return QStringLiteral("holds a user name or password; give the key with --api-key-file");
    // completionsUrl changes only the path, so a query or fragment would be carried along behind
    // it.
    if (url.hasQuery() || url.hasFragment())
        return QStringLiteral("wants the API's base, without a query or fragment");
    return QString();
}

// Reads a one-line key file. *key is set only on success and *error only on failure, so a caller's
// earlier key survives a refused file.
bool ModelSettings::readApiKey(const QString &path, QString *key, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    // Checks the opened file by its handle rather than by path, so the answer concerns the very
    // file read below even if the path is replaced meanwhile.
    struct stat st;
    if (::fstat(file.handle(), &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = QStringLiteral("not a regular file");
        return false;
    }
#ifndef Q_OS_WIN
    // (On Windows the C library's mode says nothing about other users: the file's access list
    // does, which a file in the user's profile takes from its folder.)
    if ((st.st_mode & 077) != 0) {
        *error = QStringLiteral("other users may read or change it (mode %1); make it private: chmod 600")
                     .arg(QString::number(st.st_mode & 0777, 8));
        return false;
    }
#endif
    const QByteArray bytes = file.read(kMaxKeyBytes + 1);
    if (bytes.size() > kMaxKeyBytes) {
        *error = QStringLiteral("longer than a key can be");
        return false;
    }
    // Trimming removes the newline that editors leave at the end. One still inside would put a
    // line break into the Authorization header, so such a key is refused.
    const QString text = QString::fromUtf8(bytes).trimmed();
    if (text.isEmpty() || text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'))) {
        *error = text.isEmpty() ? QStringLiteral("empty") : QStringLiteral("holds more than one line");
        return false;
    }
    *key = text;
    return true;
}

// Sends the question at once; the answer then comes through signals, as pieceArrived for each part
// and finally either finished or failed. Nothing is emitted after that end, nor after abort().
ModelAnswer::ModelAnswer(QNetworkAccessManager *network, const ModelSettings &settings, const QJsonArray &messages, QObject *parent)
    : QObject(parent)
{
    QJsonObject body{{QStringLiteral("stream"), true}, {QStringLiteral("messages"), messages}};
    // With no model set the member is left out altogether, not sent empty.
    if (!settings.model.isEmpty())
        body.insert(QStringLiteral("model"), settings.model);
    QNetworkRequest request(settings.completionsUrl());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader(QByteArrayLiteral("Accept"), QByteArrayLiteral("text/event-stream"));
    if (!settings.apiKey.isEmpty())
        request.setRawHeader(QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + settings.apiKey.toUtf8());
    // A redirect would carry the key to wherever it points; the URL given is the one used.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    // This limits silence, not the length of the whole answer: onReadyRead restarts it whenever
    // bytes arrive. The start below also covers connecting and waiting for the first byte.
    m_idle.setSingleShot(true);
    m_idle.setInterval(settings.idleTimeoutMs);
    connect(&m_idle, &QTimer::timeout, this, [this] {
        fail(ModelError::TimedOut, QStringLiteral("the model server sent nothing for %1 s").arg(m_idle.interval() / 1000.0));
    });
    m_reply = network->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    connect(m_reply, &QNetworkReply::readyRead, this, &ModelAnswer::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &ModelAnswer::onFinished);
    m_idle.start();
}

ModelAnswer::~ModelAnswer()
{
    abort();
}

void ModelAnswer::abort()
{
    // Marked done before stopping, so the answer ends without finished or failed being emitted.
    m_done = true;
    stop();
}

void ModelAnswer::stop()
{
    m_idle.stop();
    // The order matters: QNetworkReply::abort() emits finished itself, so the member is cleared
    // and the reply disconnected first, or onFinished would run in the middle of this. deleteLater
    // is needed because this can run inside a slot called by the reply. A second call finds no
    // reply and does nothing more.
    if (QNetworkReply *reply = m_reply) {
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

int ModelAnswer::httpStatus() const
{
    // Gives 0 when there is no reply or no HTTP status has been received, which onFinished uses to
    // recognise a server that was not reached.
    return m_reply ? m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
}

void ModelAnswer::onReadyRead()
{
    if (m_done || !m_reply)
        return;
    m_idle.start();
    const QByteArray bytes = m_reply->readAll();
    const int status = httpStatus();
    const bool stream = m_reply->header(QNetworkRequest::ContentTypeHeader).toString().startsWith(QLatin1String("text/event-stream"));
    // The body is kept only up to the limit, but readAll has already drained the reply, so a huge
    // error page does not pile up here.
    if (status >= 300 || !stream) {
        // An error body, or an answer that was not streamed: read whole, at the end.
        m_body += bytes.left(kMaxBodyBytes - m_body.size());
        return;
    }
    readEvents(bytes);
}

void ModelAnswer::readEvents(const QByteArray &bytes)
{
    QList<QByteArray> events;
    // The events are handled even when feed reports failure, so pieces completed ahead of the
    // overlong line are still delivered before the error.
    const bool ok = m_reader.feed(bytes, &events);
    for (const QByteArray &event : events) {
        // An earlier event may have ended the answer, or a slot on pieceArrived may have called
        // abort(); the rest of the batch is then dropped.
        if (m_done)
            return;
        readEvent(event);
    }
    if (!ok && !m_done)
        fail(ModelError::Unavailable,
             QStringLiteral("the model server sent a line longer than %1 bytes").arg(EventStreamReader::MaxLineBytes));
}

void ModelAnswer::readEvent(const QByteArray &data)
{
    // The end marker is not JSON, so it has to be recognised before parsing.
    if (data.trimmed() == "[DONE]") {
        succeed();
        return;
    }
    QJsonParseError parseError;
    const QJsonObject event = QJsonDocument::fromJson(data, &parseError).object();
    if (parseError.error != QJsonParseError::NoError) {
        fail(ModelError::Unavailable, QStringLiteral("the model server sent an event that is not JSON: %1").arg(parseError.errorString()));
        return;
    }
    if (event.contains(QLatin1String("error"))) {
        const QJsonValue error = event.value(QLatin1String("error"));
        fail(ModelError::Unavailable,
             quoted(error.isObject() ? error.toObject().value(QLatin1String("message")).toString() : error.toString()));
        return;
    }
    // Missing members and an empty choices array read as empty objects and strings, so an event
    // without content passes through with no effect.
    const QJsonObject choice = event.value(QLatin1String("choices")).toArray().at(0).toObject();
    const QJsonObject delta = choice.value(QLatin1String("delta")).toObject();
    const QString content = delta.value(QLatin1String("content")).toString();
    if (!content.isEmpty())
        Q_EMIT pieceArrived(content);
    // A slot called by the signal above may have aborted the answer.
    if (m_done)
        return;
    m_refusal += delta.value(QLatin1String("refusal")).toString();
    const QString reason = choice.value(QLatin1String("finish_reason")).toString();
    if (reason == QLatin1String("content_filter") || (!reason.isEmpty() && !m_refusal.isEmpty()))
        fail(ModelError::Refused,
             m_refusal.isEmpty() ? QStringLiteral("the model server's content filter stopped the answer") : quoted(m_refusal));
    else if (!reason.isEmpty())
        succeed();
}

void ModelAnswer::onFinished()
{
    // Reached with work left only when the connection ended before the events settled the answer,
    // since succeed and fail both disconnect the reply.
    if (m_done || !m_reply)
        return;
    const int status = httpStatus();
    const QNetworkReply::NetworkError error = m_reply->error();
    const bool stream = m_reply->header(QNetworkRequest::ContentTypeHeader).toString().startsWith(QLatin1String("text/event-stream"));
    m_body += m_reply->readAll().left(kMaxBodyBytes - m_body.size());
    if (status >= 300) {
        // Sorts the status into the protocol's errors: 403 becomes AccountRefused and 429
        // QueueFull, while 500 falls to Unavailable. So does a 302, because redirects are not
        // followed.
        const int code = status == 401 || status == 403 ? ModelError::AccountRefused
            : status == 429                             ? ModelError::QueueFull
            : status == 413                             ? ModelError::QuestionTooLong
                                                        : ModelError::Unavailable;
        const QString message = errorBodyMessage();
        fail(code, QStringLiteral("HTTP %1%2").arg(status).arg(message.isEmpty() ? QString() : QStringLiteral(": ") + message));
        return;
    }
    // No HTTP status at all means that no answer began; an error after one is reported below as a
    // broken stream.
    if (error != QNetworkReply::NoError && status == 0) {
        fail(ModelError::Unavailable, QStringLiteral("the model server cannot be reached: %1").arg(m_reply->errorString()));
        return;
    }
    if (!stream && status == 200) {
        // A server that answers in one piece although asked to stream.
        const QJsonObject answer = QJsonDocument::fromJson(m_body).object();
        // The whole text is passed on as a single piece, so listeners need no second path. Empty
        // content still counts as a finished answer, but a body without a message object goes on
        // to the failure below.
        const QJsonValue message = answer.value(QLatin1String("choices")).toArray().at(0).toObject().value(QLatin1String("message"));
        if (message.isObject()) {
            const QString content = message.toObject().value(QLatin1String("content")).toString();
            if (!content.isEmpty())
                Q_EMIT pieceArrived(content);
            if (!m_done)
                succeed();
            return;
        }
    }
    fail(ModelError::Unavailable,
         error != QNetworkReply::NoError
             ? QStringLiteral("the model server's stream broke off before the end of the answer: %1").arg(m_reply->errorString())
             : QStringLiteral("the model server's stream ended before the end of the answer"));
}

QString ModelAnswer::errorBodyMessage() const
{
    // {"error": {"message": ...}} as OpenAI sends it, {"error": "..."} as others do, or text.
    const QJsonDocument doc = QJsonDocument::fromJson(m_body);
    // A body that is not JSON, or was cut at the size limit and no longer parses, yields an empty
    // object here and ends up quoted as plain text.
    const QJsonValue error = doc.object().value(QLatin1String("error"));
    if (error.isObject())
        return quoted(error.toObject().value(QLatin1String("message")).toString());
    if (error.isString())
        return quoted(error.toString());
    if (doc.object().value(QLatin1String("message")).isString())
        return quoted(doc.object().value(QLatin1String("message")).toString());
    return quoted(QString::fromUtf8(m_body));
}

void ModelAnswer::fail(int code, const QString &message)
{
    // The first outcome wins: later calls to fail or succeed do nothing, so listeners get one end
    // signal at most.
    if (m_done)
        return;
    m_done = true;
    // The reply and timer are released before the signal, so a slot finds the answer already
    // settled. Callers build the message from m_reply before this call clears it.
    stop();
    Q_EMIT failed(code, message);
}

void ModelAnswer::succeed()
{
    if (m_done)
        return;
    m_done = true;
    stop();
    Q_EMIT finished();
}

} // namespace refserver
