// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_REFSERVER_CHATCALLS_H
#define TOVI_REFSERVER_CHATCALLS_H

#include "refserveraction.h"

#include <vector>

// Chat calls as the answers made elsewhere (scenario rules, a model) see them: which calls ask
// something within a chat session, which close one, and whether the session a call names is
// still live. The session's life itself stays with the server's own session handler.

namespace refserver {

/// A call that asks the assistant something within a chat session.
struct ChatCall {
    bool inChat = false; ///< false: not a chat call; its pieces name no session
    bool v5 = false;
    QString sessionId; ///< empty when the call names none
    QString content; ///< the question, "data"."content"
    /// The member that names the session in the answer's pieces.
    QString sessionKey() const { return v5 ? QStringLiteral("session_id") : QStringLiteral("chat_sess_id"); }
};

/// True for a chat question: "send_completion_msg" in either protocol, or a v5 session action
/// (not an HTTP path, not a creation, closing or stop) whose "data" carries a "content".
bool isChatCall(const Request &request, ChatCall *chat);

/// The session a closing call names ("close_session", or the v5 close path); empty for any
/// other call.
QString closedSession(const Request &request);

/// The pieces of a streamed answer as the server's own chat answer shapes them: the reply
/// accepts the call, then count pushes carry the answer's parts under "text" in "data" with
/// their "index" (from 1) and the session, the last one final.
TextMap chatAccepted(const ChatCall &chat);
TextMap chatPiece(const ChatCall &chat, qint64 index, const QString &text, bool last);
/// A service error in the envelope, final.
TextMap serviceError(qint64 code, const QString &msg);

/// text cut into count parts that join to text again: at word ends when it has words enough,
/// else between characters.
QStringList splitIntoPieces(const QString &text, int count);

/// The server's own handlers, in their order, for the calls that nothing else answers.
class BuiltInHandlers
{
public:
    explicit BuiltInHandlers(std::vector<ActionHandler *> handlers)
        : m_handlers(std::move(handlers))
    {
    }
    /// Offers the call to each in turn; false when none took it.
    bool handle(const Request &request, Responder &responder) const;
    /// True when the server's own handlers refuse this chat call (its session is unknown,
    /// closed or expired: the client then renews it) and answered it so through responder;
    /// false when the call may be answered within its session.
    bool refuseChat(const Request &request, Responder &responder) const;

private:
    std::vector<ActionHandler *> m_handlers;
};

} // namespace refserver

#endif
