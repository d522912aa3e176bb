#ifndef TOVI_REFSERVER_REFSERVER_H
#define TOVI_REFSERVER_REFSERVER_H

#include "refserveraction.h"

#include <QLocalServer>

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

    enum StartResult { Listening, EndpointInUse, ListenFailed };
    /// Listens at the socket path of serverName. Never takes over an endpoint a live server
    /// answers on; a socket file nobody answers on is stale and replaced.
    StartResult start(const QString &serverName);
    QString socketPath() const { return m_path; }
    /// start() for any local server: the endpoint rules of every mode of the program.
    static StartResult listenAt(QLocalServer &server, const QString &serverName, QString *socketPath);

protected:
    void incomingConnection(quintptr socketDescriptor) override;

private:
    std::vector<std::unique_ptr<ActionHandler>> m_handlers;
    std::vector<ActionHandler *> m_handlerPointers;
    QString m_path;
};

} // namespace refserver

#endif
