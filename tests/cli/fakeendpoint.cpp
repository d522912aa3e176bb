// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "fakeendpoint.h"

#include <QFile>
#include <QLocalSocket>

namespace {

// A frame length far beyond anything sane, then a message of the wrong type with junk after it.
const QByteArray nonsense = QByteArray::fromHex("7fffffff82217f00ffffffff0f0c0b0a") + QByteArray(64, '\xee');

} // namespace

FakeEndpoint::FakeEndpoint(Behaviour behaviour, QObject *parent)
    : QObject(parent)
    , m_behaviour(behaviour)
{
    connect(&m_server, &QLocalServer::newConnection, this, &FakeEndpoint::onNewConnection);
}

FakeEndpoint::~FakeEndpoint()
{
    // The list holds guarded pointers: a socket already deleted, as after Drop, reads as null and
    // is skipped.
    for (const QPointer<QLocalSocket> &socket : qAsConst(m_sockets)) {
        if (socket)
            socket->abort();
    }
    m_server.close();
}

bool FakeEndpoint::listen(const QString &socketPath)
{
    // On Unix a socket file left by an earlier server would make listen() fail because the address
    // is in use.
    QFile::remove(socketPath);
    return m_server.listen(socketPath);
}

void FakeEndpoint::onNewConnection()
{
    // One signal may stand for several waiting connections, so take them until none is left.
    while (QLocalSocket *socket = m_server.nextPendingConnection()) {
        ++m_connections;
        socket->setParent(this);
        m_sockets.append(socket);
        if (m_behaviour == Drop) {
            socket->abort();
            // Deleted later, from the event loop; skipping the rest means a dropped connection
            // adds no received bytes.
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            m_bytesReceived += socket->readAll().size();
            if (m_behaviour == Nonsense)
                socket->write(nonsense);
        });
        // Also sent unasked, before the client has written anything.
        if (m_behaviour == Nonsense)
            socket->write(nonsense);
    }
}
