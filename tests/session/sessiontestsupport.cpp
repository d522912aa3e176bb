// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "sessiontestsupport.h"

#include "tovisessionnotify.h"

#include <lumolite/jsonhelper.h>

#include <QCoreApplication>
#include <QLibrary>

namespace sessiontest {

// The body goes in as JSON text, while v5Create puts in a JSON object, so the two creations cover
// both body types.
tovi::ToviIpcArg classicCreate()
{
    tovi::ToviIpcArg arg;
    arg.action = QStringLiteral("get_chat_session");
    arg.argMap.insert(QStringLiteral("data"), QStringLiteral("{\"scene\":\"writer\"}"));
    return arg;
}

tovi::ToviIpcArg v5Create()
{
    tovi::ToviIpcArg arg;
    arg.action = QStringLiteral("http_request");
    arg.argMap.insert(QStringLiteral("ext"),
                      QJsonObject{{QStringLiteral("enable_v5"), true},
                                  {QStringLiteral("use_http"), true},
                                  {QStringLiteral("api_path"), QStringLiteral("/office/v5/ai/sessions/create")},
                                  {QStringLiteral("api_method"), QStringLiteral("POST")}});
    arg.argMap.insert(QStringLiteral("data"), QJsonObject{{QStringLiteral("scene"), QStringLiteral("writer")}});
    return arg;
}

tovi::ToviIpcArg chat(const QString &text, bool v5, const QString &action)
{
    tovi::ToviIpcArg arg;
    arg.action = action;
    arg.argMap.insert(QStringLiteral("data"), JsonHelper::convertQJsonToString(QJsonObject{{QStringLiteral("content"), text}}));
    if (v5)
        arg.argMap.insert(QStringLiteral("ext"), QJsonObject{{QStringLiteral("enable_v5"), true}});
    return arg;
}

tovi::ToviIpcResult result(const QString &taskId, const QString &data, bool finished, const QString &errorCode)
{
    tovi::ToviIpcResult r;
    r.state = 0;
    r.resultMap.insert(QStringLiteral("taskId"), taskId);
    r.resultMap.insert(QStringLiteral("data"), data);
    r.resultMap.insert(QStringLiteral("error_code"), errorCode);
    r.resultMap.insert(QStringLiteral("error_message"), errorCode.isEmpty() ? QString() : QStringLiteral("failed"));
    // An error code ends the task even with finished false. An unfinished piece has no
    // "msg_finished" key at all, which reads as false through toBool().
    if (finished || !errorCode.isEmpty())
        r.resultMap.insert(QStringLiteral("msg_finished"), QStringLiteral("true"));
    return r;
}

// The creation time is fixed, so an expireTime of 3600 gives an "expire_at" of 1700003600.
QString classicSessionData(const QString &sessionId, double expireTime)
{
    const QJsonObject info{{QStringLiteral("create_at"), 1700000000.0},
                           {QStringLiteral("expire_at"), 1700000000.0 + expireTime},
                           {QStringLiteral("expire_time"), expireTime}};
    return JsonHelper::convertQJsonToString(QJsonObject{{QStringLiteral("chat_sess_id"), sessionId}, {QStringLiteral("sess_info"), info}});
}

// The base time is a thousand times the classic one, and expiresIn must be on that scale: 600000
// gives an "expire_at" of 1700000600000.
QString v5SessionData(const QString &sessionId, double expiresIn)
{
    return JsonHelper::convertQJsonToString(QJsonObject{{QStringLiteral("session_id"), sessionId},
                                                        {QStringLiteral("created_at"), 1700000000000.0},
                                                        {QStringLiteral("expire_at"), 1700000000000.0 + expiresIn},
                                                        {QStringLiteral("expires_in"), expiresIn}});
}

QJsonObject bodyOf(const tovi::ToviIpcArg &request)
{
    const QVariant data = request.argMap.value(QStringLiteral("data"));
    if (data.userType() == QMetaType::QJsonObject)
        return data.toJsonObject();
    return JsonHelper::convertStringToQJson(data.toString());
}

QJsonObject extOf(const tovi::ToviIpcArg &request)
{
    const QVariant ext = request.argMap.value(QStringLiteral("ext"));
    if (ext.userType() == QMetaType::QString)
        return JsonHelper::convertStringToQJson(ext.toString());
    // Without an "ext" the variant is invalid and this gives an empty object.
    return ext.toJsonObject();
}

bool StandInServer::load()
{
    QLibrary library(QCoreApplication::applicationDirPath() + QStringLiteral("/addons/tovisdk/toviserver"));
    if (!library.load())
        return false;
    // The library stays loaded: the client manager holds it too.
    m_received = reinterpret_cast<ReceivedFunc>(library.resolve("sessionStandInReceived"));
    m_answer = reinterpret_cast<AnswerFunc>(library.resolve("sessionStandInAnswer"));
    return m_received && m_answer;
}

QList<tovi::ToviIpcArg> StandInServer::all() const
{
    QList<tovi::ToviIpcArg> out;
    if (m_received)
        m_received(&out);
    return out;
}

QStringList StandInServer::taskIds() const
{
    QStringList ids;
    const QList<tovi::ToviIpcArg> requests = all();
    for (const tovi::ToviIpcArg &r : requests)
        ids.append(r.argMap.value(QStringLiteral("taskId")).toString());
    return ids;
}

// An unknown identifier gives a default request, which looks like one with no action and no
// arguments; use received() to tell them apart.
tovi::ToviIpcArg StandInServer::request(const QString &taskId) const
{
    const QList<tovi::ToviIpcArg> requests = all();
    for (const tovi::ToviIpcArg &r : requests) {
        if (r.argMap.value(QStringLiteral("taskId")).toString() == taskId)
            return r;
    }
    return tovi::ToviIpcArg();
}

// The library keeps the task's callback after an answer, so one task can be answered several
// times, as a streamed reply needs.
bool StandInServer::answer(const QString &taskId, const tovi::ToviIpcResult &result) const
{
    return m_answer && m_answer(&taskId, &result);
}

QString channelCreationTaskId(const ToviSessionNotify &channel)
{
    const QStringList ids = channel.recordIds();
    for (const QString &id : ids) {
        if (channel.record(id).callbackMethod == QLatin1String("onCreateSessionResponse"))
            return id;
    }
    return QString();
}

// A re-sent request has its own record, whose tempTaskId holds the caller's identifier; the result
// is empty until the re-send has happened.
QString resentTaskId(const ToviSessionNotify &channel, const QString &callerTaskId)
{
    const QStringList ids = channel.recordIds();
    for (const QString &id : ids) {
        if (channel.record(id).tempTaskId == callerTaskId)
            return id;
    }
    return QString();
}

} // namespace sessiontest
