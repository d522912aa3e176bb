// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "recordingproxy.h"

#include "recording.h"

#include <lumolite/kframereader.h>
#include <lumolite/kipcclientchannel.h>
#include <lumolite/kipcendpoint.h>

#include <QDateTime>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include <deque>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace refserver {

namespace {

// What one direction holds before the side that should read it has taken its share.
constexpr qint64 kMaxUnsentBytes = 4 * 1024 * 1024;
constexpr qint64 kReadBufferBytes = 1024 * 1024;
// How long a closed connection's socket may take to hand over what was written to it.
constexpr int kLingerMs = 10000;

bool peerIsThisUser(qintptr connection)
{
    uint uid = 0;
    return KIpcEndpoint::peerUid(connection, &uid) && uid == KIPCClientChannel::expectedPeerUid();
}

/// Closes a connection accepted but not taken on: a socket on Unix, a pipe's handle on Windows.
void closeAccepted(qintptr connection)
{
#ifdef Q_OS_WIN
    CloseHandle(reinterpret_cast<HANDLE>(connection));
#else
    ::close(int(connection));
#endif
}

/// One client joined to one upstream connection.
class ProxiedConnection : public QObject
{
public:
    ProxiedConnection(RecordingProxy *proxy, int id, QLocalSocket *client)
        : QObject(proxy)
        , m_proxy(proxy)
        , m_id(id)
        , m_client(client)
        , m_upstream(new QLocalSocket(this))
    {
        m_client->setParent(this);
        m_client->setReadBufferSize(kReadBufferBytes);
        m_upstream->setReadBufferSize(kReadBufferBytes);
        connect(m_client, &QLocalSocket::readyRead, this, [this] { pump(m_client); });
        connect(m_upstream, &QLocalSocket::readyRead, this, [this] { pump(m_upstream); });
        // Room again on one side: read the other.
        connect(m_client, &QLocalSocket::bytesWritten, this, [this] { pump(m_upstream); });
        connect(m_upstream, &QLocalSocket::bytesWritten, this, [this] { pump(m_client); });
        connect(m_client, &QLocalSocket::disconnected, this, [this] { end(QStringLiteral("client")); });
        connect(m_upstream, &QLocalSocket::disconnected, this, [this] { end(QStringLiteral("server")); });
        connect(m_upstream, &QLocalSocket::connected, this, &ProxiedConnection::onUpstreamConnected);
        connect(m_upstream, &QLocalSocket::errorOccurred, this, [this](QLocalSocket::LocalSocketError) {
            if (m_upstream->state() != QLocalSocket::ConnectedState)
                end(QStringLiteral("server"), m_upstream->errorString());
        });
        m_upstream->connectToServer(m_proxy->upstreamPath());
    }

private:
    void onUpstreamConnected()
    {
        if (!peerIsThisUser(m_upstream->socketDescriptor())) {
            end(QStringLiteral("server"), QStringLiteral("upstream runs as another user"));
            return;
        }
        m_proxy->record(m_id, QJsonObject{{QStringLiteral("kind"), QStringLiteral("connected")}});
        m_ready = true;
        pump(m_client);
        pump(m_upstream);
    }

    void pump(QLocalSocket *from)
    {
        if (!m_ready || m_ended)
            return;
        QLocalSocket *to = from == m_client ? m_upstream : m_client;
        KFrameReader &reader = from == m_client ? m_fromClient : m_fromServer;
        while (from->bytesAvailable() > 0 && to->bytesToWrite() < kMaxUnsentBytes) {
            const QByteArray bytes = from->read(qMin<qint64>(from->bytesAvailable(), 64 * 1024));
            if (bytes.isEmpty())
                break;
            // Forwarded first, as they came: the recording only watches.
            if (to->state() == QLocalSocket::ConnectedState)
                to->write(bytes);
            if (!reader.isOversized()) {
                reader.append(bytes.constData(), bytes.size());
                recordFrames(reader, from == m_client);
            }
        }
    }

    void recordFrames(KFrameReader &reader, bool fromClient)
    {
        for (;;) {
            const KFrameReader::Status status = reader.next();
            if (status == KFrameReader::NeedMore)
                return;
            if (status == KFrameReader::Oversized) {
                m_proxy->record(m_id,
                                QJsonObject{{QStringLiteral("kind"), QStringLiteral("frame")},
                                            {QStringLiteral("from"), fromClient ? QStringLiteral("client") : QStringLiteral("server")},
                                            {QStringLiteral("unreadable"), QStringLiteral("frame longer than the maximum")}});
                return;
            }
            recordMessage(recording::describeFrame(reader.frameData(), reader.frameSize()), fromClient);
        }
    }

    void recordMessage(QJsonObject line, bool fromClient)
    {
        const QString kind = line.value(QLatin1String("kind")).toString();
        const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
        if (kind == QLatin1String("push_reply"))
            return; // always state 0: nothing a replay needs
        if (kind == QLatin1String("call") || kind == QLatin1String("push")) {
            const TextMap args = recording::mapFromJson(line.value(QLatin1String("args")).toObject());
            line.insert(QStringLiteral("task"), args.value(QStringLiteral("taskId")));
            line.insert(QStringLiteral("vary"), recording::varyingValues(args, kind, nowMs));
            if (kind == QLatin1String("call")) {
                const int id = m_proxy->nextCallId();
                line.insert(QStringLiteral("id"), id);
                m_awaitingReply.push_back({id, args.value(QStringLiteral("taskId"))});
            }
        } else if (kind == QLatin1String("reply")) {
            // A peer answers the calls of one connection in order.
            if (!m_awaitingReply.empty()) {
                line.insert(QStringLiteral("call"), m_awaitingReply.front().first);
                line.insert(QStringLiteral("task"), m_awaitingReply.front().second);
                m_awaitingReply.pop_front();
            }
            const TextMap result = recording::mapFromJson(line.value(QLatin1String("result")).toObject());
            line.insert(QStringLiteral("vary"), recording::varyingValues(result, kind, nowMs));
        } else {
            line.insert(QStringLiteral("from"), fromClient ? QStringLiteral("client") : QStringLiteral("server"));
        }
        m_proxy->record(m_id, line);
    }

    void end(const QString &by, const QString &why = QString())
    {
        if (m_ended)
            return;
        // What one side said before it went still reaches the other.
        pump(m_client);
        pump(m_upstream);
        m_ended = true;
        QJsonObject line{{QStringLiteral("kind"), QStringLiteral("closed")}, {QStringLiteral("by"), by}};
        if (!why.isEmpty())
            line.insert(QStringLiteral("why"), why);
        m_proxy->record(m_id, line);
        // Each socket outlives the connection until what was written to it has gone out: a
        // server's last words (the pushes before it hung up) must reach the client.
        for (QLocalSocket *s : {m_client, m_upstream}) {
            QObject::disconnect(s, nullptr, this, nullptr);
            s->setParent(nullptr);
            QObject::connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            QTimer::singleShot(kLingerMs, s, [s] {
                s->abort();
                s->deleteLater();
            });
            s->disconnectFromServer();
        }
        deleteLater();
    }

    RecordingProxy *const m_proxy;
    const int m_id;
    QLocalSocket *const m_client;
    QLocalSocket *const m_upstream;
    KFrameReader m_fromClient;
    KFrameReader m_fromServer;
    std::deque<std::pair<int, QString>> m_awaitingReply; // call id, task
    bool m_ready = false;
    bool m_ended = false;
};

} // namespace

RecordingProxy::RecordingProxy(const QString &upstreamName, QObject *parent)
    : QLocalServer(parent)
    , m_upstreamName(upstreamName)
    , m_upstreamPath(KIpcEndpoint::socketPath(upstreamName))
{
    setSocketOptions(QLocalServer::UserAccessOption);
}

RecordingProxy::~RecordingProxy() = default;

bool RecordingProxy::openRecording(const QString &path, QString *error)
{
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = m_file.errorString();
        return false;
    }
    m_clock.start();
    const QJsonObject header{{QStringLiteral("recording"), recording::FormatVersion},
                             {QStringLiteral("upstream"), m_upstreamName},
                             {QStringLiteral("started_ms"), double(QDateTime::currentMSecsSinceEpoch())}};
    m_file.write(QJsonDocument(header).toJson(QJsonDocument::Compact) + '\n');
    m_file.flush();
    return true;
}

RefServer::StartResult RecordingProxy::start(const QString &serverName)
{
    return RefServer::listenAt(*this, serverName, &m_path, &m_refusal);
}

void RecordingProxy::record(int conn, QJsonObject line)
{
    if (!m_file.isOpen())
        return;
    line.insert(QStringLiteral("t_us"), double(m_clock.nsecsElapsed() / 1000));
    line.insert(QStringLiteral("conn"), conn);
    m_file.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
    // Line by line: the proxy usually ends by a signal.
    m_file.flush();
}

void RecordingProxy::incomingConnection(quintptr socketDescriptor)
{
    if (!peerIsThisUser(qintptr(socketDescriptor))) {
        closeAccepted(qintptr(socketDescriptor));
        return;
    }
    auto *client = new QLocalSocket(this);
    if (!client->setSocketDescriptor(qintptr(socketDescriptor), QLocalSocket::ConnectedState, QIODevice::ReadWrite)) {
        closeAccepted(qintptr(socketDescriptor));
        delete client;
        return;
    }
    new ProxiedConnection(this, ++m_lastConnection, client);
}

} // namespace refserver
