// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_REFSERVER_REFSERVER_H
#define TOVI_REFSERVER_REFSERVER_H

#include "refserveraction.h"

#include <QLocalServer>
#include <QTimer>

#include <memory>
#include <vector>

namespace refserver {

/// The reference assistant server: listens on a local endpoint and serves every connection
/// with the registered handlers.
class RefServer : public QLocalServer
{
    Q_OBJECT
public:
    explicit RefServer(const Options &options, QObject *parent = nullptr);
    /// A server answering with these handlers only, in this order.
    explicit RefServer(std::vector<std::unique_ptr<ActionHandler>> handlers, QObject *parent = nullptr);
    ~RefServer() override;

    enum StartResult { Listening, EndpointInUse, EndpointNotASocket, UnsafeFolder, ListenFailed };
    /// Listens at the socket path of serverName. Never takes over an endpoint a live server
    /// answers on; a socket nobody answers on is stale and replaced; anything else found at the
    /// path (a user's file, a symlink, a folder) is left untouched and refused.
    StartResult start(const QString &serverName);
    QString socketPath() const { return m_path; }
    /// Why start() refused, for the message.
    QString refusal() const { return m_refusal; }
    /// start() for any local server: the endpoint rules of every mode of the program.
    static StartResult listenAt(QLocalServer &server, const QString &serverName, QString *socketPath, QString *refusal);

    /// Emits idleTimeReached() once no client has been connected for idleMs: at start, and
    /// after the last connection closed.
    void exitWhenIdle(int idleMs);

Q_SIGNALS:
    void idleTimeReached();

protected:
    void incomingConnection(quintptr socketDescriptor) override;

private:
    std::vector<std::unique_ptr<ActionHandler>> m_handlers;
    std::vector<ActionHandler *> m_handlerPointers;
    QString m_path;
    QString m_refusal;
    QTimer m_idle;
    int m_connections = 0;
};

} // namespace refserver

#endif
