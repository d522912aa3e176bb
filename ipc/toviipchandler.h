// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_IPC_TOVIIPCHANDLER_H
#define TOVI_IPC_TOVIIPCHANDLER_H

#include <toviclient/tovitypes.h>

#include <QGenericArgument>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

namespace lumo {
namespace toviipc {
class ToviServicesCobClient;
}
} // namespace lumo

/// Sends each request to the assistant server process and announces its reply.
///
/// asynCall() on the handler's thread sends the request before it returns; from another thread
/// it queues it, and the request leaves from copilotIpcCall() on the handler's thread. A request
/// that ends at once (the channel unusable, the request refused) ends after asynCall returned.
/// Replies complete on the channel's thread and come out of resultReceived() there.
/// A completion checks that its handler still exists before it does anything. An exception reply
/// ends its call with an error result, and so does a reply that cannot be decoded (state 5, why
/// under "error_detail"); the other calls go on. A reply without its result leaves the task to
/// the server's pushes. A reply that finds no memory throws out of the completion, and the host
/// channel ends the connection for it (every outstanding call is then failed by the client
/// manager). A request the channel refuses to send
/// ends at once with an error result, neither reported nor announced as sent.
class ToviIpcHandler : public QObject
{
    Q_OBJECT
public:
    ToviIpcHandler(QObject *parent, std::shared_ptr<lumo::toviipc::ToviServicesCobClient> client);
    ~ToviIpcHandler() override;

    /// Queues the handler's slot `method` with (taskId, arg); returns the task identifier (a new
    /// one when taskId is empty), also when queueing failed.
    QString asynCall(const QString &method, QGenericArgument arg, const QString &taskId);
    /// Empty when asynCall can queue `method`; otherwise why not, for the warning that refuses
    /// the call before anything of it is recorded.
    static QString methodProblem(const QString &method);

Q_SIGNALS:
    /// jsonLength: tovi::jsonTextLength() of the result's map when it was measured while the map
    /// was made (replies read from the server), else -1.
    void resultReceived(const QString &taskId, const tovi::ToviIpcResult &result, qint64 jsonLength = -1);
    void requestSent(const QString &taskId, const tovi::ToviIpcArg &arg);

private Q_SLOTS:
    void copilotIpcCall(QString taskId, tovi::ToviIpcArg arg);

private:
    static void onCopilotIpcCallDone(QPointer<ToviIpcHandler> handler, const QString &taskId, lumo::toviipc::ToviServicesCobClient *client);
    bool channelUsable() const;
    void publishResult(const QString &taskId, const tovi::ToviIpcResult &result, qint64 jsonLength = -1);
    /// publishResult() of a call's reply read from the server, traced and logged as one.
    void publishReply(const QString &taskId, const tovi::ToviIpcResult &result, qint64 jsonLength);
    void publishUnconnected(const QString &taskId);
    void publishNotSent(const QString &taskId, const char *why);

    std::shared_ptr<lumo::toviipc::ToviServicesCobClient> m_client;
    bool m_sendingInline = false; // inside asynCall, sending on the handler's thread
};

#endif
