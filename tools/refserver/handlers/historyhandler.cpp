// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// Message history of the reference server: the messages of each chat session, kept in memory
// for the life of the server, created, read and deleted.
//
// A request names its session with "chat_sess_id" or "session_id", as an argument or inside its
// "data" JSON ("session_info"."session_id" too). A creation stores the "data" object as one
// message with a new "msg_id"; a read returns the session's messages in creation order; a
// deletion removes the message "msg_id", or every message of the session when none is named.
//
// To try a client's retries, creations can be made to fail the way the service marks a failed
// message ("msg_failed", which the client reads as "error_code" "500"): the first N creations of
// every session fail, N given by the request's "ref_history_create_failures" or the server option
// history_create_failures (--set history_create_failures=N). Re-sends carry the same arguments,
// so N = 1 fails the first send and lets its first re-send through.

#include "../refserveraction.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QVariantList>

namespace {

using refserver::TextMap;

class HistoryHandler : public refserver::ActionHandler
{
public:
    explicit HistoryHandler(const refserver::Options &options)
        : m_options(options)
    {
    }

    bool handle(const refserver::Request &request, refserver::Responder &responder) override
    {
        const bool create = request.action == QLatin1String("create_msg_history");
        const bool read = request.action == QLatin1String("get_sess_msg_history");
        const bool remove = request.action == QLatin1String("delete_msg_history");
        if (!create && !read && !remove)
            return false;

        const QVariantMap data = dataObject(request);
        const QString session = sessionOf(request, data);
        if (session.isEmpty()) {
            responder.reply(
                3, TextMap{{QStringLiteral("data"), refserver::jsonText({{QStringLiteral("reason"), QStringLiteral("no session")}})}});
            return true;
        }

        QMutexLocker locker(&m_mutex);
        if (create)
            createMessage(request, session, data, responder);
        else if (read)
            readMessages(session, responder);
        else
            deleteMessages(request, session, data, responder);
        return true;
    }

private:
    void createMessage(const refserver::Request &request, const QString &session, const QVariantMap &data, refserver::Responder &responder)
    {
        int &failed = m_failedCreations[session];
        if (failed < createFailures(request)) {
            ++failed;
            const QVariantMap inner{{QStringLiteral("msg_failed"), true}};
            responder.reply(0,
                            TextMap{{QStringLiteral("data"),
                                     refserver::jsonText({{QStringLiteral("code"), 0},
                                                          {QStringLiteral("msg_fail_reason"), QStringLiteral("history store busy")},
                                                          {QStringLiteral("data"), inner}})},
                                    {QStringLiteral("msg_finished"), QStringLiteral("true")}});
            return;
        }
        QVariantMap message = data;
        const QString msgId = QStringLiteral("m%1").arg(++m_lastMessage);
        message.insert(QStringLiteral("msg_id"), msgId);
        m_sessions[session].append(message);
        replyPayload(responder, {{QStringLiteral("session_id"), session}, {QStringLiteral("msg_id"), msgId}});
    }

    void readMessages(const QString &session, refserver::Responder &responder)
    {
        const QVariantList messages = m_sessions.value(session);
        replyPayload(
            responder,
            {{QStringLiteral("session_id"), session}, {QStringLiteral("list"), messages}, {QStringLiteral("total"), messages.size()}});
    }

    void deleteMessages(const refserver::Request &request, const QString &session, const QVariantMap &data, refserver::Responder &responder)
    {
        const QString msgId = firstOf(request, data, {"msg_id"});
        int deleted = 0;
        if (msgId.isEmpty()) {
            deleted = m_sessions.take(session).size();
        } else {
            QVariantList &messages = m_sessions[session];
            for (int i = messages.size() - 1; i >= 0; --i) {
                if (messages.at(i).toMap().value(QStringLiteral("msg_id")).toString() == msgId) {
                    messages.removeAt(i);
                    ++deleted;
                }
            }
        }
        replyPayload(responder, {{QStringLiteral("session_id"), session}, {QStringLiteral("deleted"), deleted}});
    }

    static void replyPayload(refserver::Responder &responder, const QVariantMap &payload)
    {
        responder.reply(0,
                        TextMap{{QStringLiteral("data"),
                                 refserver::jsonText(
                                     {{QStringLiteral("code"), 0}, {QStringLiteral("msg"), QString()}, {QStringLiteral("data"), payload}})},
                                {QStringLiteral("msg_finished"), QStringLiteral("true")}});
    }

    int createFailures(const refserver::Request &request) const
    {
        const QString argKey = QStringLiteral("ref_history_create_failures");
        if (request.args.contains(argKey))
            return request.args.value(argKey).toInt();
        return m_options.value(QStringLiteral("history_create_failures")).toInt();
    }

    static QVariantMap dataObject(const refserver::Request &request)
    {
        return QJsonDocument::fromJson(request.args.value(QStringLiteral("data")).toUtf8()).object().toVariantMap();
    }

    static QString firstOf(const refserver::Request &request, const QVariantMap &data, std::initializer_list<const char *> keys)
    {
        for (const char *key : keys) {
            const QString name = QString::fromLatin1(key);
            const QString inArgs = request.args.value(name);
            if (!inArgs.isEmpty())
                return inArgs;
            const QString inData = data.value(name).toString();
            if (!inData.isEmpty())
                return inData;
        }
        return QString();
    }

    static QString sessionOf(const refserver::Request &request, const QVariantMap &data)
    {
        const QString named = firstOf(request, data, {"chat_sess_id", "session_id"});
        if (!named.isEmpty())
            return named;
        return data.value(QStringLiteral("session_info")).toMap().value(QStringLiteral("session_id")).toString();
    }

    const refserver::Options m_options;
    QMutex m_mutex;
    QMap<QString, QVariantList> m_sessions; // session -> messages in creation order
    QMap<QString, int> m_failedCreations; // session -> creations failed on purpose so far
    qint64 m_lastMessage = 0;
};

} // namespace

REFSERVER_REGISTER_HANDLER(300, "history", HistoryHandler);
REFSERVER_REGISTER_SETTINGS(HistoryHandler, "history_create_failures");
