// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "chatcalls.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace refserver {

namespace {

// Ends with a slash, so that what follows it in a path starts with the session's id.
const QString kV5SessionsPrefix = QStringLiteral("/office/v5/ai/sessions/");

// Broken or missing JSON gives an empty object, so the lookups on it yield empty texts, false or 0
// instead of needing tests of their own.
QJsonObject objectIn(const QString &text)
{
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    return doc.isObject() ? doc.object() : QJsonObject();
}

/// A v5 call proxied as an HTTP request names its path.
QString httpPath(const QJsonObject &ext)
{
    return ext.value(QLatin1String("use_http")).toBool() ? ext.value(QLatin1String("api_path")).toString() : QString();
}

/// Answers nothing itself: keeps the reply a handler made, to be looked at.
class ReplyCapture : public Responder
{
public:
    // Needed beside state, because 0 is also the state of an ordinary reply.
    bool replied = false;
    int state = 0;
    TextMap map;

    // A second reply would replace the first; the last one is what gets looked at.
    void reply(int s, const TextMap &resultMap) override
    {
        replied = true;
        state = s;
        map = resultMap;
    }
    // Everything but the reply is dropped, so pushes and delays that a handler asks for while
    // being tried never reach the client.
    void push(const TextMap &, int) override { }
    void delayReply(int) override { }
    void replyException(const QString &) override { }
    void replyRaw(const QByteArray &) override { }
    void replyAfterProbe(const QString &) override { }
    void pushUntagged(const TextMap &, int) override { }
    void pushMany(qint64, std::function<TextMap(qint64)>) override { }
    void sendRawBytes(const QByteArray &, int) override { }
    void dropConnection(int) override { }
    std::shared_ptr<LateResults> keepOpen() override { return nullptr; }
};

} // namespace

bool isChatCall(const Request &request, ChatCall *chat)
{
    const QJsonObject ext = objectIn(request.args.value(QStringLiteral("ext")));
    const QJsonObject data = objectIn(request.args.value(QStringLiteral("data")));
    const QString action = request.action.toLower();
    const bool v5 = ext.value(QLatin1String("enable_v5")).toBool();
    bool asks = action == QLatin1String("send_completion_msg");
    // With v5 a call under another action name is a question too if its "data" has a text
    // "content", even an empty one. A proxied call with a path is not, nor are the three session
    // actions named here.
    if (!asks && v5 && httpPath(ext).isEmpty() && data.value(QLatin1String("content")).isString())
        asks = action != QLatin1String("get_chat_session") && action != QLatin1String("close_session") &&
            action != QLatin1String("stop_completion_msg");
    // *chat is left as it was when the call is no question.
    if (!asks)
        return false;
    chat->inChat = true;
    chat->v5 = v5;
    // v5 keeps the id one level deeper, in "session_info". It is empty when the call names no
    // session.
    chat->sessionId = v5 ? data.value(QLatin1String("session_info")).toObject().value(QLatin1String("session_id")).toString()
                         : data.value(QLatin1String("chat_sess_id")).toString();
    chat->content = data.value(QLatin1String("content")).toString();
    return true;
}

// An empty result means that the call closes no session, or that it does not say which.
QString closedSession(const Request &request)
{
    const QJsonObject ext = objectIn(request.args.value(QStringLiteral("ext")));
    const bool v5 = ext.value(QLatin1String("enable_v5")).toBool();
    const QString path = httpPath(ext);
    if (v5 && path.startsWith(kV5SessionsPrefix, Qt::CaseInsensitive) && path.endsWith(QLatin1String("/close"), Qt::CaseInsensitive)) {
        // "/office/v5/ai/sessions/abc/close" leaves "abc/close" here; taking off the 6 characters
        // of "/close" gives "abc".
        const QString middle = path.mid(kV5SessionsPrefix.size());
        return middle.left(middle.size() - 6);
    }
    if (request.action.compare(QLatin1String("close_session"), Qt::CaseInsensitive) != 0)
        return QString();
    const QJsonObject data = objectIn(request.args.value(QStringLiteral("data")));
    return v5 ? data.value(QLatin1String("session_info")).toObject().value(QLatin1String("session_id")).toString()
              : data.value(QLatin1String("chat_sess_id")).toString();
}

TextMap chatAccepted(const ChatCall &chat)
{
    QVariantMap data{{QStringLiteral("status"), QStringLiteral("accepted")}};
    if (chat.inChat)
        data.insert(chat.sessionKey(), chat.sessionId);
    return TextMap{{QStringLiteral("data"), jsonText(data)}};
}

TextMap chatPiece(const ChatCall &chat, qint64 index, const QString &text, bool last)
{
    // JSON numbers are doubles, which hold whole numbers exactly up to 2^53, far beyond any count
    // of pieces.
    QVariantMap data{{QStringLiteral("index"), double(index)}, {QStringLiteral("text"), text}};
    if (chat.inChat)
        data.insert(chat.sessionKey(), chat.sessionId);
    return TextMap{{QStringLiteral("data"), jsonText(data)},
                   {QStringLiteral("msg_finished"), last ? QStringLiteral("true") : QStringLiteral("false")}};
}

TextMap serviceError(qint64 code, const QString &msg)
{
    // A code other than 0 together with "msg_finished" set to "true" is what refuseChat() takes
    // for a refusal.
    return TextMap{
        {QStringLiteral("data"),
         jsonText({{QStringLiteral("code"), double(code)}, {QStringLiteral("msg"), msg}, {QStringLiteral("data"), QVariantMap()}})},
        {QStringLiteral("msg_finished"), QStringLiteral("true")}};
}

// Gives exactly count parts, at least one, which join to the text again. Some are empty when the
// text has too few characters, and all of them when it has none.
QStringList splitIntoPieces(const QString &text, int count)
{
    count = qMax(1, count);
    // Words keep the blank after them, so that the parts join to the text.
    QStringList units;
    QString unit;
    for (const QChar c : text) {
        // A word starts a unit; blanks before the first word belong to it.
        if (!c.isSpace() && !unit.isEmpty() && unit.back().isSpace() && !unit.trimmed().isEmpty()) {
            // "Hi you all" becomes "Hi ", "you " and "all".
            units.append(unit);
            unit.clear();
        }
        unit += c;
    }
    if (!unit.isEmpty())
        units.append(unit);
    // Too few words for the parts asked for: the text is cut into characters instead, keeping
    // surrogate pairs whole, since half a pair is not valid text.
    if (units.size() < count) {
        units.clear();
        for (int i = 0; i < text.size(); ++i) {
            const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
            units.append(text.mid(i, pair ? 2 : 1));
            i += pair ? 1 : 0;
        }
    }
    QStringList pieces;
    for (int i = 0; i < count; ++i) {
        // Each part starts where the one before ended, so no unit is lost or doubled: 5 units in 2
        // parts give 0 to 2 and 2 to 5. The 64-bit product cannot overflow as an int would.
        const int from = int(qint64(i) * units.size() / count);
        const int to = int(qint64(i + 1) * units.size() / count);
        pieces.append(units.mid(from, to - from).join(QString()));
    }
    return pieces;
}

bool BuiltInHandlers::handle(const Request &request, Responder &responder) const
{
    // The first handler that takes the call ends the search, so their order decides who answers.
    for (ActionHandler *handler : m_handlers) {
        if (handler->handle(request, responder))
            return true;
    }
    return false;
}

bool BuiltInHandlers::refuseChat(const Request &request, Responder &responder) const
{
    // The session handler's own answer says whether the session is live; a refusal is final
    // and carries an error, an accepted call neither.
    ReplyCapture capture;
    // The handlers really run here and only their answer is held back.
    if (!handle(request, capture) || !capture.replied)
        return false;
    const QJsonObject data = objectIn(capture.map.value(QStringLiteral("data")));
    // Either sign is enough: a state other than 0, or a "code" other than 0 inside "data".
    const bool error = capture.state != 0 || data.value(QLatin1String("code")).toInt() != 0;
    if (!error || capture.map.value(QStringLiteral("msg_finished")) != QLatin1String("true"))
        return false;
    // Only a refusal reaches the real responder. In the cases that return false it is untouched,
    // and the caller can still answer.
    responder.reply(capture.state, capture.map);
    return true;
}

} // namespace refserver
