#include "refserver.h"

#include "refconnection.h"

#include <lumolite/kipcendpoint.h>

#include <QFile>

#include <sys/stat.h>

namespace refserver {

RefServer::RefServer(const Options &options, QObject *parent)
    : QLocalServer(parent)
    , m_handlers(createHandlers(options))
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
    if (!KIpcEndpoint::preparePrivateDirectory(serverName, &m_refusal))
        return UnsafeFolder;
    m_path = KIpcEndpoint::socketPath(serverName);
    if (m_path.isEmpty()) {
        m_refusal = KIpcEndpoint::privateDirectoryProblem(KIpcEndpoint::privateDirectory());
        return UnsafeFolder;
    }
    if (KIpcEndpoint::isServerListening(m_path))
        return EndpointInUse;
    // Only a socket may be replaced, and only a dead one: the name may be a user's file given
    // with --name by mistake. lstat, so that a symlink is judged itself and not its target.
    struct stat st;
    if (::lstat(QFile::encodeName(m_path).constData(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            m_refusal = S_ISLNK(st.st_mode) ? QStringLiteral("a symbolic link")
                : S_ISDIR(st.st_mode)       ? QStringLiteral("a directory")
                                            : QStringLiteral("a file that is not a socket");
            return EndpointNotASocket;
        }
        QLocalServer::removeServer(m_path);
    }
    return listen(m_path) ? Listening : ListenFailed;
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
