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

/// Sends each request to the assistant server process and hands its reply to the receiver.
///
/// asynCall() only queues; the request leaves from copilotIpcCall() on the handler's thread.
/// Replies complete on the channel's thread and reach the receiver through a queued invocation.
/// A completion checks that its handler still exists before it does anything. An exception reply
/// ends its call with an error result; a reply that cannot be decoded at all, or that finds no
/// memory, throws out of the completion, and the host channel ends the connection for it (every
/// outstanding call is then failed by the client manager). A request the channel refuses to send
/// ends at once with an error result, uncounted.
class ToviIpcHandler : public QObject
{
    Q_OBJECT
public:
    ToviIpcHandler(QObject *parent, std::shared_ptr<lumo::toviipc::ToviServicesCobClient> client);
    ~ToviIpcHandler() override;

    /// Queues the handler's slot `method` with (taskId, receiver, receiverMethod, arg); returns
    /// the task identifier (a new one when taskId is empty), also when queueing failed.
    QString asynCall(const QString &method, QGenericArgument arg, QObject *receiver, const QString &receiverMethod, const QString &taskId);

private Q_SLOTS:
    void copilotIpcCall(QString taskId, QPointer<QObject> receiver, QString method, tovi::ToviIpcArg arg);
    void onPublishResult(QPointer<QObject> receiver, QString method, QString taskId, QGenericArgument result);

private:
    static void onCopilotIpcCallDone(QPointer<ToviIpcHandler> handler, const QString &taskId, const QPointer<QObject> &receiver,
                                     const QString &method, lumo::toviipc::ToviServicesCobClient *client);
    bool channelUsable() const;
    void publishUnconnected(const QPointer<QObject> &receiver, const QString &method, const QString &taskId);
    void publishNotSent(const QPointer<QObject> &receiver, const QString &method, const QString &taskId, const char *why);

    std::shared_ptr<lumo::toviipc::ToviServicesCobClient> m_client;
};

#endif
