// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// Which requests belong to the session, and how the session identifier is written into them.

#include "ksessionmanager.h"

#include "tovilog.h"
#include "tovisessionactions.h"

#include <lumolite/jsonhelper.h>

#include <QJsonValue>

namespace {
// Decides from a request's action and "ext" whether it is session related or creates a session,
// and writes the current session identifier into requests that need it. The two checks read the
// request alone and are static in use, while the writing depends on m_sessionId, so it does
// nothing until an identifier is known. insertSessionId goes through insertSession, which unpacks
// "data" and "ext", to fillSessionId, which picks the place: a body field, "session_info" or the
// path.
const QString kV5SessionsPrefix = QStringLiteral("/office/v5/ai/sessions/");
} // namespace

QStringList KSessionManager::sessionRelatedActions()
{
    // Built once, on the first call, and shared by later calls.
    static const QStringList actions = [] {
        QStringList names;
        for (const char *action : tovi::sessionActions)
            names.append(QLatin1String(action));
        return names;
    }();
    return actions;
}

QJsonObject KSessionManager::extOf(const QVariantMap &argMap)
{
    // QVariant converts a QJsonObject, a QJsonValue holding one and a QVariantMap; anything else
    // gives an empty object.
    return argMap.value(QStringLiteral("ext")).toJsonObject();
}

bool KSessionManager::isSessionRelatedRequest(const tovi::ToviIpcArg &request)
{
    // The v5 flag is enough by itself, even with an empty action. It must be a JSON boolean: the
    // string "true" reads as false.
    if (extOf(request.argMap).value(QLatin1String("enable_v5")).toBool())
        return true;
    if (request.action.isEmpty())
        return false;
    return sessionRelatedActions().contains(request.action, Qt::CaseInsensitive);
}

bool KSessionManager::isCreateSessionRequest(const tovi::ToviIpcArg &request)
{
    if (request.action.compare(QLatin1String("get_chat_session"), Qt::CaseInsensitive) == 0)
        return true;
    // The whole path is compared, so a longer one such as ".../sessions/create/x" does not count
    // as a creation.
    return isV5HttpApi(extOf(request.argMap), QStringLiteral("/office/v5/ai/sessions/create"));
}

bool KSessionManager::isV5HttpApi(const QJsonObject &ext, const QString &path)
{
    if (ext.isEmpty() || !ext.value(QLatin1String("enable_v5")).toBool())
        return false;
    return ext.value(QLatin1String("use_http")).toBool() &&
        ext.value(QLatin1String("api_path")).toString().compare(path, Qt::CaseInsensitive) == 0;
}

void KSessionManager::insertSessionId(tovi::ToviIpcArg &request)
{
    if (!m_sessionId.isEmpty() && insertSession(request))
        TOVI_SDK_INFO("KSessionManager::insertSessionId", QStringLiteral("m_sessionId: %1, insertSessionId").arg(m_sessionId));
    else
        TOVI_SDK_INFO("KSessionManager::insertSessionId", QStringLiteral("session id is nullptr"));
}

bool KSessionManager::insertSession(tovi::ToviIpcArg &request)
{
    if (m_sessionId.isEmpty())
        return false;

    const QVariant data = request.argMap.value(QStringLiteral("data"));
    // Both body and ext are copies; changes reach the request only when they are inserted into
    // argMap again.
    QJsonObject ext = extOf(request.argMap);
    switch (data.userType()) {
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        QJsonObject body = JsonHelper::convertStringToQJson(data.toString());
        fillSessionId(body, ext);
        request.argMap.insert(QStringLiteral("ext"), ext);
        request.argMap.insert(QStringLiteral("data"), JsonHelper::convertQJsonToString(body));
        break;
    }
    case QMetaType::QJsonValue:
    case QMetaType::QJsonObject: {
        // A QJsonValue that holds no object becomes an empty body, which then carries just what
        // fillSessionId adds.
        QJsonObject body = data.userType() == QMetaType::QJsonValue ? data.toJsonValue().toObject() : data.toJsonObject();
        fillSessionId(body, ext);
        request.argMap.insert(QStringLiteral("ext"), ext);
        request.argMap.insert(QStringLiteral("data"), body);
        break;
    }
    // Missing data has an invalid type and ends here too; neither "data" nor "ext" is changed.
    default:
        TOVI_SDK_INFO("KSessionManager::insertSession", QStringLiteral("data.type: %1, convert error").arg(data.userType()));
        break;
    }
    return true;
}

void KSessionManager::fillSessionId(QJsonObject &data, QJsonObject &ext)
{
    if (!isEnableV5()) {
        data.insert(QLatin1String("chat_sess_id"), m_sessionId);
        return;
    }

    // A history request names its session in the path, whatever session it was made for.
    const QString apiPath = ext.value(QLatin1String("api_path")).toString();
    if (apiPath.startsWith(kV5SessionsPrefix)) {
        QString rest = apiPath.mid(kV5SessionsPrefix.size());
        const int slash = rest.indexOf(QLatin1Char('/'));
        // For "/office/v5/ai/sessions/old/history/apply" rest is "old/history/apply", the slash is
        // at 3, and "/history/apply" remains to be compared.
        if (slash >= 0)
            rest = rest.mid(slash);
        if (rest.compare(QLatin1String("/history/apply"), Qt::CaseInsensitive) == 0) {
            ext.insert(QLatin1String("api_path"), QStringLiteral("/office/v5/ai/sessions/%1/history/apply").arg(m_sessionId));
            // The path already names the session, so the body gets no "session_info".
            return;
        }
    }
    // Starts from the existing object so that its other fields survive; a missing one starts
    // empty.
    QJsonObject sessionInfo = data.value(QLatin1String("session_info")).toObject();
    sessionInfo.insert(QLatin1String("session_id"), m_sessionId);
    data.insert(QLatin1String("session_info"), sessionInfo);
}
