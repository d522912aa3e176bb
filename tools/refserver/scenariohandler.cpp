// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "scenariohandler.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace refserver {

namespace {

/// An editor writes a file in several steps; the file is read once they are done.
constexpr int kSettleMs = 50;

bool readFile(const QString &path, QByteArray *content, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    // A scenario is a few rules; a file of megabytes is not one.
    constexpr qint64 kMaxBytes = 16 * 1024 * 1024;
    *content = file.read(kMaxBytes + 1);
    if (content->size() > kMaxBytes) {
        *error = QStringLiteral("larger than 16 MiB");
        return false;
    }
    return true;
}

QString questionOf(const Request &request, const ChatCall &chat)
{
    if (chat.inChat)
        return chat.content;
    for (const char *key : {"question", "text", "prompt", "content", "query"}) {
        const QString value = request.args.value(QString::fromLatin1(key));
        if (!value.isEmpty())
            return value;
    }
    return QString();
}

} // namespace

ScenarioHandler::ScenarioHandler(const QString &path, BuiltInHandlers builtIns)
    : m_path(path)
    , m_builtIns(std::move(builtIns))
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettleMs);
    connect(&m_settle, &QTimer::timeout, this, [this] {
        watch();
        reload();
    });
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, &m_settle, qOverload<>(&QTimer::start));
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, &m_settle, qOverload<>(&QTimer::start));
}

ScenarioHandler::~ScenarioHandler() = default;

std::unique_ptr<ScenarioHandler> ScenarioHandler::load(const QString &path, BuiltInHandlers builtIns, QString *error)
{
    std::unique_ptr<ScenarioHandler> handler(new ScenarioHandler(QFileInfo(path).absoluteFilePath(), std::move(builtIns)));
    QByteArray content;
    if (!readFile(path, &content, error) || !parseScenarioRules(content, &handler->m_rules, error))
        return nullptr;
    handler->m_content = content;
    handler->m_seen.assign(handler->m_rules.size(), 0);
    handler->m_used.assign(handler->m_rules.size(), 0);
    handler->watch();
    return handler;
}

void ScenarioHandler::watch()
{
    // The folder too: an editor that saves by writing a new file and renaming it over the old
    // one leaves the watch of the file on the old one, which is gone.
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!m_watcher.directories().contains(folder))
        m_watcher.addPath(folder);
    if (QFileInfo::exists(m_path) && !m_watcher.files().contains(m_path))
        m_watcher.addPath(m_path);
}

bool ScenarioHandler::reload()
{
    // An editor may remove the file before it writes the new one: that is no fault yet.
    if (!QFileInfo::exists(m_path))
        return false;
    QByteArray content;
    QString error;
    std::vector<ScenarioRule> rules;
    if (readFile(m_path, &content, &error) && content == m_content)
        return true; // the folder changed, not the file
    if (error.isEmpty() && parseScenarioRules(content, &rules, &error)) {
        m_rules = std::move(rules);
        m_content = content;
        m_refusedContent.reset();
        m_seen.assign(m_rules.size(), 0);
        m_used.assign(m_rules.size(), 0);
        std::fprintf(stdout, "tovi-reference-server: scenario %s read again: %d rules\n", qPrintable(m_path), int(m_rules.size()));
        std::fflush(stdout);
        Q_EMIT rulesReloaded(int(m_rules.size()));
        return true;
    }
    if (!m_refusedContent || *m_refusedContent != content) {
        m_refusedContent = content;
        std::fprintf(stderr, "tovi-reference-server: scenario %s: %s; the rules read before stay\n", qPrintable(m_path), qPrintable(error));
        Q_EMIT reloadRefused(error);
    }
    return false;
}

bool ScenarioHandler::handle(const Request &request, Responder &responder)
{
    m_lastRule = 0;
    m_lastRefused = false;
    ChatCall chat;
    const bool isChat = isChatCall(request, &chat);
    bool sessionChecked = false;
    for (size_t i = 0; i < m_rules.size(); ++i) {
        const ScenarioRule &rule = m_rules[i];
        if (!rule.match.matches(request) || (rule.times >= 0 && m_used[i] >= rule.times))
            continue;
        if (isChat && !sessionChecked) {
            sessionChecked = true;
            if (m_builtIns.refuseChat(request, responder)) {
                m_lastRefused = true;
                return true;
            }
        }
        if (++m_seen[i] <= rule.after)
            continue;
        ++m_used[i];
        m_lastRule = int(i + 1);
        answer(rule, request, chat, responder);
        return true;
    }
    return false;
}

void ScenarioHandler::answer(const ScenarioRule &rule, const Request &request, const ChatCall &chat, Responder &responder) const
{
    const ScenarioAnswer &a = rule.answer;
    if (a.kind == ScenarioAnswer::Error) {
        responder.delayReply(a.delayMs);
        responder.reply(0, serviceError(a.errorCode, a.msg.isEmpty() ? QStringLiteral("the scenario's error") : a.msg));
        return;
    }
    const bool streamed = a.kind == ScenarioAnswer::Text || a.fault == ScenarioAnswer::CloseAfter;
    if (!streamed) {
        responder.delayReply(a.delayMs);
        switch (a.fault) {
        case ScenarioAnswer::Exception:
            responder.replyException(a.msg.isEmpty() ? QStringLiteral("the scenario's exception") : a.msg);
            return;
        case ScenarioAnswer::Drop:
            responder.reply(0, chatAccepted(chat));
            responder.dropConnection();
            return;
        case ScenarioAnswer::Stall:
            // Accepted and never finished: the client's own time limit is what ends the call.
            responder.reply(0, chatAccepted(chat));
            return;
        case ScenarioAnswer::Garbage: {
            responder.reply(0, chatAccepted(chat));
            const QByteArray junk("this is not a thrift message");
            responder.sendRawBytes(QByteArray(3, '\0') + char(junk.size()) + junk);
            return;
        }
        case ScenarioAnswer::CloseAfter:
            break;
        }
    }

    const QString text = a.hasText ? a.text : assistantAnswer(questionOf(request, chat)).join(QString());
    // By default about three words a piece, as the server's own answers come.
    const int words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts).size();
    const int count = a.pieces > 0 ? a.pieces : qMax(1, (words + 2) / 3);
    const QStringList pieces = splitIntoPieces(text, count);
    const int sent = a.kind == ScenarioAnswer::Fault ? qMin(a.closeAfter, count) : count;
    // In a chat the call is accepted and every piece pushed, as the session handler answers;
    // elsewhere the reply is the first piece, as the server's own streams come.
    int first = 1;
    if (chat.inChat || sent == 0) {
        responder.reply(0, chatAccepted(chat));
    } else {
        responder.reply(0, chatPiece(chat, 1, pieces.at(0), count == 1));
        first = 2;
    }
    for (int i = first; i <= sent; ++i)
        responder.push(chatPiece(chat, i, pieces.at(i - 1), i == count), a.delayMs);
    if (a.kind == ScenarioAnswer::Fault)
        responder.dropConnection(a.delayMs);
}

} // namespace refserver
