// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "ksessionmanager.h"

#include "toviclientmgr.h"
#include "toviclientutil.h"
#include "tovilog.h"
#include "tovitaskid.h"
#include "tovitrace.h"

#include <lumolite/jsonhelper.h>

#include <QJsonValue>
#include <QTimer>

#include <cmath>
#include <limits>

namespace {

/// A JSON number as the server sent it, truncated toward zero; out-of-range values saturate and
/// a NaN reads as 0, so that no text from the server can make the conversion undefined.
qint64 toInt64(const QJsonValue &value)
{
    const double d = std::trunc(value.toDouble());
    if (std::isnan(d))
        return 0;
    // 2^63 is exactly representable; every double below it converts without overflow.
    constexpr double limit = 9223372036854775808.0;
    if (d >= limit)
        return std::numeric_limits<qint64>::max();
    if (d < -limit)
        return std::numeric_limits<qint64>::min();
    return qint64(d);
}

/// Milliseconds from now until the session is to be renewed: the lifetime (milliseconds in the v5
/// protocol, seconds otherwise) less the reserve. Negative when nothing is to be scheduled; never
/// above the largest delay a QTimer takes, so that a long lifetime cannot wrap around into an
/// early or an impossible expiry.
qint64 expireDelayMs(qint64 lifetime, bool v5)
{
    constexpr qint64 reserveMs = KSessionManager::ReservedTimeSeconds * 1000;
    constexpr qint64 largest = std::numeric_limits<int>::max();
    if (lifetime < 0)
        return -1;
    if (!v5 && lifetime > largest) // far beyond the timer's range once in milliseconds
        return largest;
    const qint64 lifetimeMs = v5 ? lifetime : lifetime * 1000;
    return qMin(lifetimeMs - reserveMs, largest);
}

} // namespace

KSessionManager::KSessionManager(QObject *parent)
    : QObject(parent)
{
    tovi::registerMetaTypes();
    qRegisterMetaType<QMap<QString, KSessionRelatedResponseContext>>("QMap<QString, KSessionManager::KSessionRelatedResponseContext>");
    qRegisterMetaType<QMap<QString, KSessionRelatedRequestContext>>("QMap<QString, KSessionManager::KSessionRelatedRequestContext>");
}

KSessionManager::~KSessionManager() = default;

QString KSessionManager::sessionId()
{
    return m_sessionId;
}

bool KSessionManager::isEnableV5()
{
    return extOf(m_createSessionArg.argMap).value(QLatin1String("enable_v5")).toBool();
}

void KSessionManager::setCreateSessionArg(const tovi::ToviIpcArg &request)
{
    m_createSessionArg.action = request.action;
    m_createSessionArg.argMap = request.argMap;
    ++m_createSessionArgGeneration;
}

bool KSessionManager::isClosingRequest(const tovi::ToviIpcArg &request) const
{
    return request.action.compare(QLatin1String("close_session"), Qt::CaseInsensitive) == 0 ||
        isV5HttpApi(extOf(request.argMap), QStringLiteral("/office/v5/ai/sessions/%1/close").arg(m_sessionId));
}

bool KSessionManager::handlerSessionRequest(tovi::ToviIpcArg &request, QString &taskId, QObject *hostObj, const QString &callbackMethod)
{
    TOVI_SDK_INFO("KSessionManager::handlerSessionRequest", QStringLiteral("m_sessionState: %1").arg(m_sessionState));
    taskId = tovi::newTaskId();

    switch (m_sessionState) {
    case Uninit:
        TOVI_SDK_INFO("KSessionManager::handlerSessionRequest", QStringLiteral("SessionState::Uninit taskId: %1").arg(taskId));
        sendSessionUninitResponse(hostObj, callbackMethod, taskId);
        return false;
    case Creating:
        TOVI_SDK_INFO("KSessionManager::handlerSessionRequest", QStringLiteral("KSessionManager::SessionState::Creating"));
        storeRequest(taskId, hostObj, callbackMethod, request, true);
        return false;
    case Valid:
        if (!m_sessionId.isEmpty() && insertSession(request)) {
            TOVI_SDK_INFO("KSessionManager::handlerSessionRequest", QStringLiteral("m_sessionId: %1, session valid").arg(m_sessionId));
            storeRequest(taskId, hostObj, callbackMethod, request, false);
            if (isClosingRequest(request))
                m_closesInFlight.insert(taskId, m_createSessionArgGeneration);
            return true;
        }
        TOVI_SDK_INFO("KSessionManager::handlerSessionRequest", QStringLiteral("session is nullptr"));
        break;
    case Invalid:
        break;
    }

    // Invalid, or valid without an identifier: the session has to be made (again) first.
    if (request.action.compare(QLatin1String("close_session"), Qt::CaseInsensitive) == 0) {
        TOVI_SDK_INFO("KSessionManager::handlerSessionRequest", QStringLiteral("SessionState::Uninit closeSession taskId: %1").arg(taskId));
        sendSessionUninitResponse(hostObj, callbackMethod, taskId);
        return false;
    }
    TOVI_SDK_INFO("KSessionManager::handlerSessionRequest", QStringLiteral("m_sessionState: %1").arg(m_sessionState));
    storeRequest(taskId, hostObj, callbackMethod, request, true);
    startCreating();
    return false;
}

bool KSessionManager::handlerSessionResponse(const QString &taskId, const tovi::ToviIpcResult &result, const tovi::ToviIpcArg &request)
{
    if (!isSessionRelatedRequest(request))
        return true;

    if (isCreateSessionRequest(request)) {
        TOVI_SDK_INFO("KSessionManager::handlerSessionResponse", QStringLiteral("getChatSession taskId: %1").arg(taskId));
        parseSessionData(result);
        return true;
    }

    if (isClosingRequest(request)) {
        TOVI_SDK_INFO("KSessionManager::handlerSessionResponse", QStringLiteral("clearSessionData taskId: %1").arg(taskId));
        // A host that closes and at once asks for a new session gets the close answered after
        // the new creation went out: that creation is the one to repeat on renewal, so it stays.
        const auto sent = m_closesInFlight.constFind(taskId);
        const bool createdSince = sent != m_closesInFlight.constEnd() && sent.value() != m_createSessionArgGeneration;
        m_closesInFlight.remove(taskId);
        const tovi::ToviIpcArg newerCreation = m_createSessionArg;
        clearSessionData();
        if (createdSince)
            m_createSessionArg = newerCreation;
        m_sessionCallbacks.remove(taskId);
        stopSessionExpireTimer();
        TOVI_SDK_INFO("KSessionManager::handlerSessionResponse", QStringLiteral("close_session action excute, stop session expired Timer"));
        return true;
    }

    const auto it = m_sessionCallbacks.find(taskId);
    if (it == m_sessionCallbacks.end())
        return true; // sent again under a new identifier, or never held here

    if (result.resultMap.value(QStringLiteral("error_code")).toString() == QLatin1String("50101")) {
        TOVI_SDK_INFO("KSessionManager::handlerSessionResponse", QStringLiteral("session expired, m_sessionState: %1").arg(m_sessionState));
        TOVI_TRACE("session_expired", taskId, {"session", m_sessionId}, {"why", QLatin1String("the server answered 50101")});
        stopSessionExpireTimer();
        TOVI_SDK_INFO("KSessionManager::handlerSessionResponse", QStringLiteral("session expired, stop session expired Timer"));
        // The server refused this attempt: the request waits, and goes out once more with the new
        // session.
        it->waitingForSession = true;
        startCreating();
        return false;
    }

    if (it->resetExpireTimer) {
        it->resetExpireTimer = false;
        if (!m_sessionId.isEmpty() && m_expireTimeInterval >= 1) {
            startSessionExpireTimer();
            TOVI_SDK_INFO("KSessionManager::handlerSessionResponse", QStringLiteral("session action excute, reset session expired Timer"));
        }
    }
    if (result.resultMap.value(QStringLiteral("msg_finished")).toBool())
        m_sessionCallbacks.erase(it);
    return true;
}

void KSessionManager::parseSessionData(const tovi::ToviIpcResult &result)
{
    // An identifier that stays until its replacement arrives: a renewal, for the trace.
    const QString previousSession = m_sessionId;
    TOVI_SDK_INFO("KSessionManager::parseSessionData", QStringLiteral("start"));
    m_sessionState = Invalid;

    const QString errorCode = result.resultMap.value(QStringLiteral("error_code")).toString();
    if (!errorCode.isEmpty()) {
        m_sessionId.clear();
        m_createAt = 0;
        m_expireAt = 0;
        m_expireTimeInterval = 0;
        TOVI_SDK_INFO("KSessionManager::parseSessionData", QStringLiteral("errorCode: %1").arg(errorCode));
        createSessionFailedResponse();
        return;
    }

    const QVariant data = result.resultMap.value(QStringLiteral("data"));
    if (data.isNull()) {
        TOVI_SDK_INFO("KSessionManager::parseSessionData", QStringLiteral("data of copilotIpcResult is null"));
        return;
    }
    const QJsonObject object = JsonHelper::convertStringToQJson(data.toString());
    if (object.isEmpty()) {
        TOVI_SDK_INFO("KSessionManager::parseSessionData", QStringLiteral("fail to JsonHelper::convertStringToQJson"));
        return;
    }

    if (isEnableV5()) {
        m_sessionId = object.value(QLatin1String("session_id")).toString();
        m_createAt = toInt64(object.value(QLatin1String("created_at")));
        m_expireAt = toInt64(object.value(QLatin1String("expire_at")));
        m_expireTimeInterval = toInt64(object.value(QLatin1String("expires_in")));
    } else {
        m_sessionId = object.value(QLatin1String("chat_sess_id")).toString();
        const QJsonObject info = object.value(QLatin1String("sess_info")).toObject();
        m_createAt = toInt64(info.value(QLatin1String("create_at")));
        m_expireAt = toInt64(info.value(QLatin1String("expire_at")));
        m_expireTimeInterval = toInt64(info.value(QLatin1String("expire_time")));
    }

    if (!m_sessionId.isEmpty()) {
        TOVI_TRACE(previousSession.isEmpty() ? "session_created" : "session_renewed", QString(), {"session", m_sessionId},
                   {"previous", previousSession.isEmpty() ? QJsonValue(QJsonValue::Undefined) : QJsonValue(previousSession)},
                   {"expire_time", double(m_expireTimeInterval)});
        m_sessionState = Valid;
        TOVI_SDK_INFO("KSessionManager::parseSessionData", QStringLiteral("m_sessionId: %1").arg(m_sessionId));
        startSessionExpireTimer();
        TOVI_SDK_INFO(
            "KSessionManager::parseSessionData",
            QStringLiteral("get_chat_session action excute, start session expired Timer, m_expireTimeInterval:%1, reservedTime:%2")
                .arg(m_expireTimeInterval)
                .arg(ReservedTimeSeconds));
    }

    if (!m_sessionCallbacks.isEmpty()) {
        TOVI_SDK_INFO("KSessionManager::parseSessionData", QStringLiteral("m_sessionCallbacks size: %1").arg(m_sessionCallbacks.size()));
        const QMap<QString, KSessionRelatedRequestContext> requests = takeWaitingRequests();
        if (!requests.isEmpty())
            Q_EMIT sigSessionRequest(requests);
    }
}

QMap<QString, KSessionManager::KSessionRelatedRequestContext> KSessionManager::takeWaitingRequests()
{
    QMap<QString, KSessionRelatedRequestContext> waiting;
    for (auto it = m_sessionCallbacks.begin(); it != m_sessionCallbacks.end();) {
        if (it->waitingForSession) {
            waiting.insert(it.key(), it.value());
            it = m_sessionCallbacks.erase(it);
        } else {
            ++it;
        }
    }
    return waiting;
}

void KSessionManager::createSessionFailedResponse()
{
    // Requests being answered under the old session are not failed: their answer goes on, and
    // a failure now would be a second final result.
    const QMap<QString, KSessionRelatedRequestContext> waiting = takeWaitingRequests();
    if (waiting.isEmpty())
        return;
    QMap<QString, KSessionRelatedResponseContext> responses;
    for (auto it = waiting.constBegin(); it != waiting.constEnd(); ++it) {
        responses.insert(it.key(),
                         KSessionRelatedResponseContext{it->hostObj, it->callbackMethod,
                                                        ToviClientUtil::clientFailure(it.key(), tovi::StateSessionInvalid)});
    }
    Q_EMIT sigSessionResponse(responses);
}

void KSessionManager::sendSessionUninitResponse(QObject *hostObj, const QString &callbackMethod, const QString &taskId)
{
    QMap<QString, KSessionRelatedResponseContext> responses;
    responses.insert(
        taskId, KSessionRelatedResponseContext{hostObj, callbackMethod, ToviClientUtil::clientFailure(taskId, tovi::StateSessionUninit)});
    Q_EMIT sigSessionResponse(responses);
}

void KSessionManager::clearSessionData()
{
    TOVI_SDK_INFO("KSessionManager::clearSessionData", QStringLiteral("finish"));
    m_sessionId.clear();
    m_createSessionArg = tovi::ToviIpcArg();
    m_sessionState = Uninit;
}

void KSessionManager::startSessionExpireTimer()
{
    if (!m_expireTimer) {
        m_expireTimer = new QTimer(this);
        m_expireTimer->setSingleShot(true);
        // Renewal is due a fixed reserve before the session ends; a coarse timer could fire up to
        // 5 % early, and on a long lifetime Qt would round it to whole seconds.
        m_expireTimer->setTimerType(Qt::PreciseTimer);
        connect(m_expireTimer, &QTimer::timeout, this, &KSessionManager::onSessionExpired);
    }
    const qint64 delay = expireDelayMs(m_expireTimeInterval, isEnableV5());
    m_expireTimer->stop();
    if (delay >= 0)
        m_expireTimer->start(int(delay));
}

void KSessionManager::stopSessionExpireTimer()
{
    if (m_expireTimer && m_expireTimer->isActive())
        m_expireTimer->stop();
}

void KSessionManager::onSessionExpired()
{
    TOVI_SDK_INFO("KSessionManager::onSessionExpired", QStringLiteral("session expired Timer is trigger"));
    TOVI_TRACE("session_expired", QString(), {"session", m_sessionId}, {"why", QLatin1String("its lifetime is nearly over")});
    // The old identifier stays until the new creation result replaces it; requests arriving in
    // the meantime are held back.
    startCreating();
}

void KSessionManager::storeRequest(const QString &taskId, QObject *hostObj, const QString &callbackMethod, const tovi::ToviIpcArg &request,
                                   bool waiting)
{
    KSessionRelatedRequestContext context;
    context.hostObj = hostObj;
    context.callbackMethod = callbackMethod;
    context.arg = request;
    context.waitingForSession = waiting;
    m_sessionCallbacks.insert(taskId, context);
}

void KSessionManager::startCreating()
{
    if (m_sessionState == Creating)
        return;
    m_sessionState = Creating;
    Q_EMIT sigCreateSession(m_createSessionArg);
}
