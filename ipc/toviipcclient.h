// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_IPC_TOVIIPCCLIENT_H
#define TOVI_IPC_TOVIIPCCLIENT_H

#include <toviclient/tovitypes.h>

#include <QGenericArgument>
#include <QLocalSocket>
#include <QObject>
#include <QString>

#include <memory>

class ToviIpcClientPrivate;

/// The library's single connection to the assistant server process: connects, reconnects with a
/// growing interval and announces connection changes. Requests leave through its call handler;
/// every result of a task, reply or pushed chat message, comes out of resultReceived().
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
    /// taskId is empty); empty when there is no call handler. Its results come out of
    /// resultReceived().
    QString asynCall(const QString &method, QGenericArgument arg, const QString &taskId);

Q_SIGNALS:
    void connected();
    void disConnected();
    /// A result of taskId arrived: a reply, a pushed chat message, or the failure of a request
    /// that could not leave. Emitted inside the channel's or the handler's call: a receiver that
    /// must not run there connects queued. jsonLength is tovi::jsonTextLength() of the result's
    /// map when it was measured while the map was made (replies and pushed messages read from
    /// the server), else -1.
    void resultReceived(const QString &taskId, const tovi::ToviIpcResult &result, qint64 jsonLength = -1);
    /// The request of taskId has left for the server (emitted before the event loop runs again, so
    /// before any result of it is taken from a queue). A request refused unsent is not announced.
    void requestSent(const QString &taskId, const tovi::ToviIpcArg &arg);

private Q_SLOTS:
    void onConnected();
    void onDisConnected();
    void onCheckConnectStatus();
    void onError(QLocalSocket::LocalSocketError error);

private:
    friend class ToviIpcClientPrivate;
    // The d-pointer, owned here rather than as a child: it goes in the client's destructor, before
    // the children it made and holds (the call handler, its timers) are deleted.
    std::unique_ptr<ToviIpcClientPrivate> const d;
};

#endif
