#include "refserver.h"

#include "refconnection.h"

#include <lumolite/kipcendpoint.h>

#include <QFile>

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
    return listenAt(*this, serverName, &m_path);
}

RefServer::StartResult RefServer::listenAt(QLocalServer &server, const QString &serverName, QString *socketPath)
{
    const QString path = KIpcEndpoint::socketPath(serverName);
    *socketPath = path;
    if (KIpcEndpoint::isServerListening(path))
        return EndpointInUse;
    if (QFile::exists(path))
        QLocalServer::removeServer(path);
    return server.listen(path) ? Listening : ListenFailed;
}

void RefServer::incomingConnection(quintptr socketDescriptor)
{
    auto *connection = new RefConnection(qintptr(socketDescriptor), m_handlerPointers, this);
    connect(connection, &RefConnection::closed, connection, &QObject::deleteLater);
}

} // namespace refserver
