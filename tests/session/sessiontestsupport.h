// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_TESTS_SESSION_SESSIONTESTSUPPORT_H
#define TOVI_TESTS_SESSION_SESSIONTESTSUPPORT_H

#include <toviclient/tovitypes.h>

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class QObject;
class ToviSessionNotify;

// Requests and results of the chat session, as a host and the assistant server make them.
namespace sessiontest {

/// The classic creation request ("get_chat_session").
tovi::ToviIpcArg classicCreate();
/// The v5 creation request: an HTTP call of "/office/v5/ai/sessions/create" with "enable_v5".
tovi::ToviIpcArg v5Create();
/// A chat message; with v5 set, its "ext" enables the v5 protocol.
tovi::ToviIpcArg chat(const QString &text, bool v5 = false, const QString &action = QStringLiteral("send_completion_msg"));

/// A result in the error shape; error_code empty unless given.
tovi::ToviIpcResult result(const QString &taskId, const QString &data, bool finished, const QString &errorCode = QString());
/// The data of a classic creation result.
QString classicSessionData(const QString &sessionId, double expireTime);
/// The data of a v5 creation result.
QString v5SessionData(const QString &sessionId, double expiresIn);

/// The parsed "data" of a request as it was sent (text or JSON object).
QJsonObject bodyOf(const tovi::ToviIpcArg &request);
/// The "ext" of a request as it was sent.
QJsonObject extOf(const tovi::ToviIpcArg &request);

/// The in-process stand-in server the client manager offers every call to (standin/), as the
/// test sees it: what reached it, and a way to answer. Only test programs built beside it find
/// it, in ./addons/tovisdk.
class StandInServer
{
public:
    /// Resolves the stand-in's test functions; false when the library is not there.
    bool load();
    /// Task identifiers of every request received, in arrival order.
    QStringList taskIds() const;
    bool received(const QString &taskId) const { return taskIds().contains(taskId); }
    /// The request as it arrived: every argument as text, "taskId" and "component" added.
    tovi::ToviIpcArg request(const QString &taskId) const;
    /// Answers the task with one result, queued to its receiver by the client manager.
    bool answer(const QString &taskId, const tovi::ToviIpcResult &result) const;

private:
    QList<tovi::ToviIpcArg> all() const;
    using ReceivedFunc = void (*)(QList<tovi::ToviIpcArg> *);
    using AnswerFunc = bool (*)(const QString *, const tovi::ToviIpcResult *);
    ReceivedFunc m_received = nullptr;
    AnswerFunc m_answer = nullptr;
};

/// The identifier under which the channel sent its own creation request, empty when none.
QString channelCreationTaskId(const ToviSessionNotify &channel);
/// The identifier under which a held-back request of the caller's identifier went out.
QString resentTaskId(const ToviSessionNotify &channel, const QString &callerTaskId);

} // namespace sessiontest

#endif
