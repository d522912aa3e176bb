// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "refserver.h"

#include "refconnection.h"

#include <lumolite/kipcendpoint.h>

#include <QFile>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

namespace refserver {

RefServer::RefServer(const Options &options, QObject *parent)
    : RefServer(createHandlers(options), parent)
{
}

RefServer::RefServer(std::vector<std::unique_ptr<ActionHandler>> handlers, QObject *parent)
    : QLocalServer(parent)
    , m_handlers(std::move(handlers))
{
    for (const auto &h : m_handlers)
        m_handlerPointers.push_back(h.get());
    setSocketOptions(QLocalServer::UserAccessOption);
    m_idle.setSingleShot(true);
    connect(&m_idle, &QTimer::timeout, this, &RefServer::idleTimeReached);
}

RefServer::~RefServer()
{
    // Connections go first: they hold plain pointers to the handlers.
    const auto connections = findChildren<RefConnection *>(QString(), Qt::FindDirectChildrenOnly);
    for (RefConnection *c : connections)
        delete c;
}

RefServer::StartResult RefServer::start(const QString &serverName)
{
    return listenAt(*this, serverName, &m_path, &m_refusal);
}

RefServer::StartResult RefServer::listenAt(QLocalServer &server, const QString &serverName, QString *socketPath, QString *refusal)
{
    if (!KIpcEndpoint::preparePrivateDirectory(serverName, refusal))
        return UnsafeFolder;
    const QString path = KIpcEndpoint::socketPath(serverName);
    *socketPath = path;
    if (path.isEmpty()) {
        *refusal = KIpcEndpoint::privateDirectoryProblem(KIpcEndpoint::privateDirectory());
        return UnsafeFolder;
    }
    if (KIpcEndpoint::isServerListening(path))
        return EndpointInUse;
#ifndef Q_OS_WIN
    // Only a socket may be replaced, and only a dead one: the name may be a user's file given
    // with --name by mistake. lstat, so that a symlink is judged itself and not its target.
    // (A named pipe is no file: it goes with the server that made it.)
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            *refusal = S_ISLNK(st.st_mode) ? QStringLiteral("a symbolic link")
                : S_ISDIR(st.st_mode)      ? QStringLiteral("a directory")
                                           : QStringLiteral("a file that is not a socket");
            return EndpointNotASocket;
        }
        QLocalServer::removeServer(path);
    }
#endif
    return server.listen(path) ? Listening : ListenFailed;
}

void RefServer::incomingConnection(quintptr socketDescriptor)
{
    auto *connection = new RefConnection(qintptr(socketDescriptor), m_handlerPointers, this);
    connect(connection, &RefConnection::closed, connection, &QObject::deleteLater);
    // Counted until the object is gone rather than by closed(), which a connection may emit
    // from more than one path.
    ++m_connections;
    m_idle.stop();
    connect(connection, &QObject::destroyed, this, [this] {
        if (--m_connections == 0 && m_idle.interval() > 0)
            m_idle.start();
    });
}

void RefServer::exitWhenIdle(int idleMs)
{
    m_idle.setInterval(idleMs);
    if (m_connections == 0)
        m_idle.start();
}

} // namespace refserver
