// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// The library's side of the calls the assistant server process makes.

#include "toviipcclient_p.h"

#include "tovilog.h"
#include "tovithriftconvert.h"
#include "tovitrace.h"

ToviIpcClientHandler::ToviIpcClientHandler(ToviIpcClientPrivate *owner)
    : m_owner(owner)
{
}

ToviIpcClientHandler::~ToviIpcClientHandler() = default;

void ToviIpcClientHandler::newChatMsg(std::function<void(const lumo::toviipc::CopilotIpcResult &)> cob,
                                      const lumo::toviipc::CopilotIpcArg &arg)
{
    QString taskId;
    const auto it = arg.argMap.find(std::string("taskId"));
    if (it != arg.argMap.end())
        taskId = QString::fromStdString(it->second);
    // The generated processor hands over its own arguments, read for this call alone and not const
    // themselves: normalising their map in place spares a copy of every pushed piece.
    // The statistics' JSON length is measured on the UTF-8 text while the map is made, which costs
    // a fraction of measuring the map later.
    qint64 jsonLength = -1;
    const tovi::ToviIpcResult result = resultFromIpcArg(std::move(const_cast<lumo::toviipc::CopilotIpcArg &>(arg)), &jsonLength);
    handOn(taskId, result, jsonLength);
    // Answered only once the piece is handed on: writing the answer may find the connection gone,
    // which fails every outstanding call at once, and a piece handed on after that would be lost.
    lumo::toviipc::CopilotIpcResult answer;
    answer.state = 0;
    cob(answer);
    TOVI_SDK_INFO("ToviIpcClientHandler::newChatMsg", QStringLiteral("taskId: %1").arg(taskId));
}

void ToviIpcClientHandler::piecePushed(const ToviPushedPiece &piece)
{
    // The identifier as newChatMsg() takes it from the map: the last "taskId", decoded as is.
    QString taskId;
    for (auto it = piece.members.crbegin(); it != piece.members.crend(); ++it) {
        if (it->first == "taskId") {
            taskId = QString::fromUtf8(it->second.data(), int(it->second.size()));
            break;
        }
    }
    qint64 jsonLength = -1;
    const tovi::ToviIpcResult result = resultFromPushedMembers(piece.members, &jsonLength);
    handOn(taskId, result, jsonLength);
    TOVI_SDK_INFO("ToviIpcClientHandler::newChatMsg", QStringLiteral("taskId: %1").arg(taskId));
}

void ToviIpcClientHandler::handOn(const QString &taskId, const tovi::ToviIpcResult &result, qint64 jsonLength)
{
    TOVI_TRACE("push", taskId, {"final", result.resultMap.value(QStringLiteral("msg_finished")).toBool()},
               {"result", tovitrace::content(result.resultMap)});
    if (m_owner)
        m_owner->callReceiver(taskId, result, jsonLength);
}

void ToviIpcClientHandler::copilotIpcCall(std::function<void(const lumo::toviipc::CopilotIpcResult &)> cob,
                                          const lumo::toviipc::CopilotIpcArg &arg)
{
    // Calls of this name from the server process are not served: no reply.
    Q_UNUSED(arg)
    cob = nullptr;
}
