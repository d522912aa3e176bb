// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// Chat sessions of the reference server: creation in the classic and the v5 protocol, streamed
// chat answers, closing, and the failures a session client has to live with (a session the
// server finds expired, a creation that fails).
//
// What a test can choose, as server settings (--set KEY=VALUE) or, for one request, as the
// argument "ref_KEY" of its argMap (the request wins):
//   session_lifetime           lifetime reported by a creation, in the protocol's unit: seconds
//                              in the classic protocol (default 3600), milliseconds in v5
//                              (default 600000). 0 or less: the session never expires here.
//   session_create_error       an error code: creations are answered with it.
//   session_create_error_from  n: the n-th creation of this server and every later one fail
//                              (with session_create_error, or 50001 when that is not set).
//   session_expired            session identifiers, separated by commas, that count as expired,
//                              or "*" for every session: a request naming one is answered with
//                              the code 50101.
//   session_chunks             number of messages pushed after a chat reply; the answer to the
//                              question in "data"."content" is shared out among them (default:
//                              one message per piece of the answer, about three words each).
//   session_push_delay_ms      delay between two pushed messages (default 1).
//   session_answer             the text of every chat answer in place of the deterministic one
//                              (as the real service writes them, Markdown for instance); "%1"
//                              in it stands for the question.
// A request naming a session that this server never made, that was closed, or whose lifetime
// has passed is answered with 50101 as well. A request without a session identifier is answered
// as it comes.

#include "../refserveraction.h"

#include <QDateTime>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace {

const QString kV5SessionsPrefix = QStringLiteral("/office/v5/ai/sessions/");
const QString kSessionExpiredCode = QStringLiteral("50101");

QJsonObject parseObject(const QString &text)
{
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    return doc.isObject() ? doc.object() : QJsonObject();
}

QString jsonText(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

/// The v5 service wraps every payload in an envelope; the client unwraps it.
QJsonObject envelope(int code, const QString &msg, const QJsonObject &payload = QJsonObject())
{
    QJsonObject out{{QStringLiteral("code"), code}, {QStringLiteral("msg"), msg}};
    if (!payload.isEmpty())
        out.insert(QStringLiteral("data"), payload);
    return out;
}

refserver::TextMap finalAnswer(const QJsonObject &data)
{
    return refserver::TextMap{{QStringLiteral("data"), jsonText(data)}, {QStringLiteral("msg_finished"), QStringLiteral("true")}};
}

class SessionHandler : public refserver::ActionHandler
{
public:
    explicit SessionHandler(const refserver::Options &options)
        : m_options(options)
    {
    }

    bool handle(const refserver::Request &request, refserver::Responder &responder) override
    {
        const QJsonObject ext = parseObject(request.args.value(QStringLiteral("ext")));
        const bool v5 = ext.value(QLatin1String("enable_v5")).toBool();
        const QString action = request.action.toLower();
        const QString apiPath = ext.value(QLatin1String("use_http")).toBool() ? ext.value(QLatin1String("api_path")).toString() : QString();

        if (v5 && apiPath.startsWith(kV5SessionsPrefix, Qt::CaseInsensitive))
            return handleV5Path(request, apiPath.mid(kV5SessionsPrefix.size()), responder);
        if (action == QLatin1String("get_chat_session")) {
            create(request, v5, responder);
            return true;
        }
        if (action == QLatin1String("close_session")) {
            close(sessionIdIn(request, v5), v5, responder);
            return true;
        }
        if (action == QLatin1String("send_completion_msg")) {
            chat(request, sessionIdIn(request, v5), v5, responder);
            return true;
        }
        return false;
    }

private:
    struct Session {
        qint64 expiresAtMs = 0; ///< 0: never
        bool closed = false;
    };

    bool handleV5Path(const refserver::Request &request, const QString &rest, refserver::Responder &responder)
    {
        if (rest.compare(QLatin1String("create"), Qt::CaseInsensitive) == 0) {
            create(request, true, responder);
            return true;
        }
        const int slash = rest.indexOf(QLatin1Char('/'));
        if (slash <= 0)
            return false;
        const QString sessionId = rest.left(slash);
        const QString tail = rest.mid(slash);
        if (tail.compare(QLatin1String("/close"), Qt::CaseInsensitive) == 0) {
            close(sessionId, true, responder);
            return true;
        }
        if (tail.compare(QLatin1String("/history/apply"), Qt::CaseInsensitive) == 0) {
            if (!answerExpired(request, sessionId, responder))
                responder.reply(
                    0,
                    finalAnswer(envelope(0, QStringLiteral("ok"),
                                         QJsonObject{{QStringLiteral("session_id"), sessionId}, {QStringLiteral("applied"), true}})));
            return true;
        }
        return false;
    }

    /// The setting of that name: the request's "ref_<key>" argument, else the server's setting.
    QString setting(const refserver::Request &request, const QString &key) const
    {
        const auto it = request.args.constFind(QLatin1String("ref_") + key);
        if (it != request.args.constEnd())
            return it.value();
        return m_options.value(key).toString();
    }

    qint64 numberSetting(const refserver::Request &request, const QString &key, qint64 fallback) const
    {
        bool ok = false;
        const qint64 value = setting(request, key).toLongLong(&ok);
        return ok ? value : fallback;
    }

    static QString sessionIdIn(const refserver::Request &request, bool v5)
    {
        const QJsonObject data = parseObject(request.args.value(QStringLiteral("data")));
        if (v5)
            return data.value(QLatin1String("session_info")).toObject().value(QLatin1String("session_id")).toString();
        return data.value(QLatin1String("chat_sess_id")).toString();
    }

    void create(const refserver::Request &request, bool v5, refserver::Responder &responder)
    {
        ++m_creations;
        const qint64 failFrom = numberSetting(request, QStringLiteral("session_create_error_from"), 0);
        const QString error = setting(request, QStringLiteral("session_create_error"));
        if (failFrom > 0 ? m_creations >= failFrom : !error.isEmpty()) {
            const int code = error.toInt();
            responder.reply(0, finalAnswer(envelope(code != 0 ? code : 50001, QStringLiteral("create session failed"))));
            return;
        }

        const qint64 lifetime = numberSetting(request, QStringLiteral("session_lifetime"), v5 ? 600000 : 3600);
        const qint64 lifetimeMs = v5 ? lifetime : lifetime * 1000;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const QString sessionId = QStringLiteral("refsess-%1-%2").arg(now).arg(m_creations);
        Session session;
        session.expiresAtMs = lifetime > 0 ? now + lifetimeMs : 0;
        m_sessions.insert(sessionId, session);

        if (v5) {
            const QJsonObject payload{{QStringLiteral("session_id"), sessionId},
                                      {QStringLiteral("created_at"), double(now)},
                                      {QStringLiteral("expire_at"), double(now + lifetimeMs)},
                                      {QStringLiteral("expires_in"), double(lifetime)}};
            responder.reply(0, finalAnswer(envelope(0, QStringLiteral("ok"), payload)));
        } else {
            const qint64 nowSeconds = now / 1000;
            const QJsonObject info{{QStringLiteral("create_at"), double(nowSeconds)},
                                   {QStringLiteral("expire_at"), double(nowSeconds + lifetime)},
                                   {QStringLiteral("expire_time"), double(lifetime)}};
            responder.reply(0, finalAnswer(QJsonObject{{QStringLiteral("chat_sess_id"), sessionId}, {QStringLiteral("sess_info"), info}}));
        }
    }

    bool isExpired(const refserver::Request &request, const QString &sessionId) const
    {
        const QStringList expired = setting(request, QStringLiteral("session_expired")).split(QLatin1Char(','), Qt::SkipEmptyParts);
        if (expired.contains(QStringLiteral("*")) || expired.contains(sessionId))
            return true;
        const auto it = m_sessions.constFind(sessionId);
        if (it == m_sessions.constEnd() || it->closed)
            return true;
        return it->expiresAtMs > 0 && QDateTime::currentMSecsSinceEpoch() >= it->expiresAtMs;
    }

    /// Answers 50101 when the request names a session that is gone; false when it may go on.
    bool answerExpired(const refserver::Request &request, const QString &sessionId, refserver::Responder &responder)
    {
        if (sessionId.isEmpty() || !isExpired(request, sessionId))
            return false;
        responder.reply(0, finalAnswer(envelope(kSessionExpiredCode.toInt(), QStringLiteral("session expired"))));
        return true;
    }

    void close(const QString &sessionId, bool v5, refserver::Responder &responder)
    {
        const auto it = m_sessions.find(sessionId);
        const bool known = it != m_sessions.end() && !it->closed;
        if (it != m_sessions.end())
            it->closed = true;
        const QJsonObject payload{{v5 ? QStringLiteral("session_id") : QStringLiteral("chat_sess_id"), sessionId},
                                  {QStringLiteral("closed"), known}};
        responder.reply(0, finalAnswer(v5 ? envelope(0, QStringLiteral("ok"), payload) : payload));
    }

    void chat(const refserver::Request &request, const QString &sessionId, bool v5, refserver::Responder &responder)
    {
        if (answerExpired(request, sessionId, responder))
            return;
        const QString idKey = v5 ? QStringLiteral("session_id") : QStringLiteral("chat_sess_id");
        const QString content = parseObject(request.args.value(QStringLiteral("data"))).value(QLatin1String("content")).toString();
        // The assistant's deterministic answer to the question, streamed in pieces.
        const QString scripted = setting(request, QStringLiteral("session_answer"));
        const QStringList answer = scripted.isEmpty() ? refserver::assistantAnswer(content)
                                                      : refserver::answerPieces(QString(scripted).replace(QLatin1String("%1"), content));
        const qint64 chunks = qBound(qint64(0), numberSetting(request, QStringLiteral("session_chunks"), answer.size()), qint64(1000));
        const int delayMs = int(qBound(qint64(0), numberSetting(request, QStringLiteral("session_push_delay_ms"), 1), qint64(60000)));

        const QJsonObject accepted{{idKey, sessionId}, {QStringLiteral("status"), QStringLiteral("accepted")}};
        if (chunks == 0) {
            responder.reply(0, finalAnswer(accepted));
            return;
        }
        responder.reply(0, refserver::TextMap{{QStringLiteral("data"), jsonText(accepted)}});
        for (qint64 i = 1; i <= chunks; ++i) {
            const QJsonObject piece{
                {idKey, sessionId}, {QStringLiteral("index"), double(i)}, {QStringLiteral("text"), answerPart(answer, i - 1, chunks)}};
            responder.push(
                refserver::TextMap{{QStringLiteral("data"), jsonText(piece)},
                                   {QStringLiteral("msg_finished"), i == chunks ? QStringLiteral("true") : QStringLiteral("false")}},
                delayMs);
        }
    }

    /// Part `index` of `count` of the answer: its pieces shared out in order, so that the parts
    /// joined give the whole answer whatever the count.
    static QString answerPart(const QStringList &pieces, qint64 index, qint64 count)
    {
        const qint64 from = index * pieces.size() / count;
        const qint64 to = (index + 1) * pieces.size() / count;
        return pieces.mid(int(from), int(to - from)).join(QString());
    }

    refserver::Options m_options;
    QHash<QString, Session> m_sessions;
    qint64 m_creations = 0;
};

} // namespace

REFSERVER_REGISTER_HANDLER(20, "session", SessionHandler);
REFSERVER_REGISTER_SETTINGS(SessionHandler, "session_lifetime", "session_create_error", "session_create_error_from", "session_expired",
                            "session_chunks", "session_push_delay_ms", "session_answer");
