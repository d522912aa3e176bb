// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "modelhandler.h"

#include <QHostAddress>
#include <QJsonObject>
#include <QNetworkProxy>

namespace refserver {

// One question being answered, owned by m_answers. The handlers that start() connects hold a bare
// pointer to it, which is good only until end() takes it out of the list.
struct ModelHandler::Answer {
    ChatCall chat;
    std::shared_ptr<LateResults> results;
    QPointer<ModelAnswer> model;
    // Text pieces pushed so far: the first gets index 1, and the closing piece gets pieces + 1.
    qint64 pieces = 0;
    QString text;
};

namespace {

QJsonObject message(const char *role, const QString &content)
{
    return QJsonObject{{QStringLiteral("role"), QLatin1String(role)}, {QStringLiteral("content"), content}};
}

bool isLoopback(const QUrl &url)
{
    const QString host = url.host();
    return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

} // namespace

ModelHandler::ModelHandler(const ModelSettings &settings, BuiltInHandlers builtIns, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_builtIns(std::move(builtIns))
{
    // A model server on this machine is reached directly, whatever proxy the environment names.
    if (isLoopback(m_settings.url))
        m_network.setProxy(QNetworkProxy::NoProxy);
}

ModelHandler::~ModelHandler()
{
    // abort() emits nothing, so no slot runs on an Answer while the handler is being destroyed.
    for (const auto &answer : m_answers) {
        if (answer->model)
            answer->model->abort();
    }
}

bool ModelHandler::handle(const Request &request, Responder &responder)
{
    m_lastRefused = false;
    const QString closing = closedSession(request);
    if (!closing.isEmpty()) {
        // The iterator moves on before end() erases its element; a std::list keeps the other
        // iterators valid.
        for (auto it = m_answers.begin(); it != m_answers.end();) {
            Answer *answer = it->get();
            ++it;
            if (answer->chat.sessionId != closing)
                continue;
            TextMap last = chatPiece(answer->chat, answer->pieces + 1, QString(), true);
            // "data" is set anew to carry "cancelled"; after three text pieces its index is 4. The
            // piece must be pushed before end(), which finishes the results.
            last.insert(QStringLiteral("data"),
                        jsonText({{answer->chat.sessionKey(), answer->chat.sessionId},
                                  {QStringLiteral("index"), double(answer->pieces + 1)},
                                  {QStringLiteral("text"), QString()},
                                  {QStringLiteral("cancelled"), true}}));
            answer->results->push(last);
            end(answer);
        }
        m_conversations.remove(closing);
        m_sessionOrder.removeOne(closing);
        return false; // the session handler closes the session
    }
    ChatCall chat;
    if (!isChatCall(request, &chat))
        return false;
    if (m_builtIns.refuseChat(request, responder)) {
        m_lastRefused = true;
        return true;
    }
    responder.reply(0, chatAccepted(chat));
    start(chat, responder.keepOpen());
    return true;
}

void ModelHandler::start(const ChatCall &chat, std::shared_ptr<LateResults> results)
{
    QJsonArray messages;
    if (!m_settings.system.isEmpty())
        messages.append(message("system", m_settings.system));
    // An unknown session gives an empty array, and so does an empty id, since nothing is
    // remembered without one. A question is stored only together with its complete answer, so a
    // failed answer leaves the conversation as it was.
    for (const QJsonValue &earlier : m_conversations.value(chat.sessionId))
        messages.append(earlier);
    messages.append(message("user", chat.content));

    m_answers.push_back(std::make_unique<Answer>());
    Answer *answer = m_answers.back().get();
    answer->chat = chat;
    answer->results = std::move(results);
    answer->model = new ModelAnswer(&m_network, m_settings, messages, this);
    // The connection went: nobody waits for the answer any more.
    QPointer<ModelHandler> self(this);
    answer->results->setClosedHandler([self, answer] {
        if (self)
            self->end(answer);
    });
    connect(answer->model, &ModelAnswer::pieceArrived, this, [answer](const QString &text) {
        answer->text += text;
        answer->results->push(chatPiece(answer->chat, ++answer->pieces, text, false));
    });
    connect(answer->model, &ModelAnswer::finished, this, [this, answer] {
        answer->results->push(chatPiece(answer->chat, answer->pieces + 1, QString(), true));
        // The question and the text are read from the Answer, so this must come before end()
        // destroys it.
        if (!answer->chat.sessionId.isEmpty())
            remember(answer->chat.sessionId, answer->chat.content, answer->text);
        end(answer);
    });
    connect(answer->model, &ModelAnswer::failed, this, [this, answer](int code, const QString &text) {
        answer->results->push(serviceError(code, text));
        end(answer);
    });
}

// The one way out for an answer that finished, failed, was cancelled or lost its connection. The
// Answer leaves the list first and stays alive in a local until the results and the model are
// dealt with; a pointer no longer in the list matches nothing.
void ModelHandler::end(Answer *answer)
{
    for (auto it = m_answers.begin(); it != m_answers.end(); ++it) {
        if (it->get() != answer)
            continue;
        std::unique_ptr<Answer> owned = std::move(*it);
        m_answers.erase(it);
        owned->results->setClosedHandler(nullptr);
        owned->results->finish();
        if (owned->model) {
            owned->model->abort();
            // end() can run inside a slot of this very object's signal, so it must not be deleted
            // at once.
            owned->model->deleteLater();
        }
        return;
    }
}

// Messages are added and dropped in pairs: at 64, a new exchange makes 66 and the oldest two go,
// so what is kept still begins with a question.
void ModelHandler::remember(const QString &sessionId, const QString &question, const QString &reply)
{
    QJsonArray &conversation = m_conversations[sessionId];
    conversation.append(message("user", question));
    conversation.append(message("assistant", reply));
    while (conversation.size() > MaxMessagesPerSession)
        conversation.removeFirst();
    // Moving the session to the back makes the front the one longest without a completed answer,
    // which is the first to be forgotten.
    m_sessionOrder.removeOne(sessionId);
    m_sessionOrder.append(sessionId);
    while (m_sessionOrder.size() > MaxSessions)
        m_conversations.remove(m_sessionOrder.takeFirst());
}

} // namespace refserver
