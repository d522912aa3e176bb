// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_TESTS_CLI_FAKEENDPOINT_H
#define TOVI_TESTS_CLI_FAKEENDPOINT_H

#include <QList>
#include <QLocalServer>
#include <QPointer>

class QLocalSocket;

/// A server on the assistant's endpoint that does not speak the protocol: it drops every
/// connection, keeps it open and never answers, or answers every read with bytes that mean
/// nothing. It counts the connections it was offered.
class FakeEndpoint : public QObject
{
    Q_OBJECT
public:
    enum Behaviour { Drop, Hang, Nonsense };

    explicit FakeEndpoint(Behaviour behaviour, QObject *parent = nullptr);
    ~FakeEndpoint() override;

    bool listen(const QString &socketPath);
    QString errorString() const { return m_server.errorString(); }
    int connectionCount() const { return m_connections; }
    qint64 bytesReceived() const { return m_bytesReceived; }

private:
    void onNewConnection();

    const Behaviour m_behaviour;
    QLocalServer m_server;
    QList<QPointer<QLocalSocket>> m_sockets;
    int m_connections = 0;
    qint64 m_bytesReceived = 0;
};

#endif
