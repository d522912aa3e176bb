#ifndef TOVI_IPC_TOVIIPCCLIENT_H
#define TOVI_IPC_TOVIIPCCLIENT_H

#include <QGenericArgument>
#include <QLocalSocket>
#include <QObject>
#include <QString>

class ToviIpcClientPrivate;

/// The library's single connection to the assistant server process: connects, reconnects with a
/// growing interval, announces connection changes and hands pushed chat messages to the client
/// manager. Requests leave through its call handler.
///
/// The status timer is a child named "toviIpcStatusTimer" (findChild<QTimer *>), so that a test
/// can read the reconnect intervals instead of waiting for them.
class ToviIpcClient : public QObject
{
    Q_OBJECT
public:
    explicit ToviIpcClient(QObject *parent = nullptr);
    ~ToviIpcClient() override;

    /// True when the channel is, or has just become, good.
    bool tryConnectToServer();
    /// Queues the call on the call handler and returns its task identifier (a new one when
    /// taskId is empty); empty when there is no call handler.
    QString asynCall(const QString &method, QGenericArgument arg, QObject *receiver, const QString &receiverMethod, const QString &taskId);

Q_SIGNALS:
    void connected();
    void disConnected();

private Q_SLOTS:
    void onConnected();
    void onDisConnected();
    void onCheckConnectStatus();
    void onError(QLocalSocket::LocalSocketError error);

private:
    friend class ToviIpcClientPrivate;
    ToviIpcClientPrivate *d = nullptr;
};

#endif
