// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_REFSERVER_REFCONNECTION_H
#define TOVI_REFSERVER_REFCONNECTION_H

#include "refserveraction.h"

#include <QObject>

#include <deque>
#include <memory>
#include <unordered_map>

class KIPCClientChannel;

namespace lumo {
namespace toviipc {
class CopilotIpcArg;
class CopilotIpcResult;
class ToviServicesCobClient;
} // namespace toviipc
} // namespace lumo

namespace refserver {

class RefCall;

/// One client connection of the reference server: serves its copilotIpcCall requests through
/// the handlers, answers them in the order they came (the client matches replies to calls by
/// order), and pushes newChatMsg messages for their tasks over the same connection.
class RefConnection : public QObject
{
    Q_OBJECT
public:
    RefConnection(qintptr socketDescriptor, const std::vector<ActionHandler *> &handlers, QObject *parent);
    ~RefConnection() override;

    /// A copilotIpcCall, as the generated processor hands it over.
    void onCall(std::function<void(const lumo::toviipc::CopilotIpcResult &)> cob, const lumo::toviipc::CopilotIpcArg &arg);

    /// Runs the steps of a call whose reply went out; for RefCall.
    void runSteps(quint64 callId);
    void markReady(quint64 callId);

Q_SIGNALS:
    void closed();

private:
    friend class RefCall;
    void flushReplies();
    void sendReply(RefCall &call);
    void sendProbe(quint64 callId, const QString &method);
    void push(quint64 callId, const TextMap &argMap, bool tagged);
    void finishCall(quint64 callId);
    void close();

    std::vector<ActionHandler *> m_handlers;
    std::shared_ptr<KIPCClientChannel> m_channel;
    std::shared_ptr<lumo::toviipc::ToviServicesCobClient> m_pusher;
    std::unordered_map<quint64, std::shared_ptr<RefCall>> m_calls;
    std::deque<quint64> m_replyOrder; // calls whose reply has not gone out, oldest first
    quint64 m_nextCallId = 1;
    bool m_closed = false;
};

} // namespace refserver

#endif
