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
#include <QSocketNotifier>
#include <QTimer>

#include <deque>
#include <limits>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace refserver {

namespace {

// What one direction holds before the side that should read it has taken its share.
constexpr qint64 kMaxUnsentBytes = 4 * 1024 * 1024;
// Bounds what Qt reads ahead. When the other side is slow and pump stops reading, this buffer
// fills, then the kernel's, and the sender is held back instead of memory growing.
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
        connect(m_client, &QLocalSocket::disconnected, this, [this] { end(QStringLiteral("client")); });
        connect(m_upstream, &QLocalSocket::disconnected, this, [this] { end(QStringLiteral("server")); });
        connect(m_upstream, &QLocalSocket::connected, this, &ProxiedConnection::onUpstreamConnected);
        // A write that fails because the peer has gone makes the socket abort right after this
        // signal, and with it whatever the peer wrote before it went: both still lie in the
        // socket's buffer and in the kernel now, so they go across first.
        connect(m_client, &QLocalSocket::errorOccurred, this, [this](QLocalSocket::LocalSocketError error) {
            end(QStringLiteral("client"), error == QLocalSocket::PeerClosedError ? QString() : m_client->errorString());
        });
        connect(m_upstream, &QLocalSocket::errorOccurred, this, [this](QLocalSocket::LocalSocketError error) {
            end(QStringLiteral("server"), error == QLocalSocket::PeerClosedError ? QString() : m_upstream->errorString());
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
#ifndef Q_OS_WIN
        m_upstreamWritable = new QSocketNotifier(m_upstream->socketDescriptor(), QSocketNotifier::Write, this);
        m_upstreamWritable->setEnabled(false);
        connect(m_upstreamWritable, &QSocketNotifier::activated, this, [this] {
            flushUpstream();
            pump(m_client);
        });
#endif
        m_ready = true;
        pump(m_client);
        pump(m_upstream);
    }

    void pump(QLocalSocket *from)
    {
        if (!m_ended)
            forward(from, kMaxUnsentBytes);
    }

    /// Forwards everything from still holds, past the bound of pump(). Called only once its peer
    /// has gone, when no more can come: what it adds is bounded by the socket's read buffer.
    void drain(QLocalSocket *from)
    {
        forward(from, std::numeric_limits<qint64>::max());
    }

    /// Reads from while the other side has less than limit bytes waiting for it, and forwards
    /// what it read, unchanged, before the recording looks at it.
    void forward(QLocalSocket *from, qint64 limit)
    {
        if (!m_ready)
            return;
        QLocalSocket *to = from == m_client ? m_upstream : m_client;
        KFrameReader &reader = from == m_client ? m_fromClient : m_fromServer;
        while (from->bytesAvailable() > 0 && unsent(to) < limit) {
            const QByteArray bytes = from->read(qMin<qint64>(from->bytesAvailable(), 64 * 1024));
            if (bytes.isEmpty())
                break;
            send(to, bytes);
            if (!reader.isOversized()) {
                reader.append(bytes.constData(), bytes.size());
                recordFrames(reader, from == m_client);
            }
        }
    }

    qint64 unsent(QLocalSocket *to) const
    {
#ifdef Q_OS_WIN
        return to->bytesToWrite();
#else
        return to == m_upstream ? qint64(m_toUpstream.size()) - m_toUpstreamSent : to->bytesToWrite();
#endif
    }

    void send(QLocalSocket *to, const QByteArray &bytes)
    {
        if (to == m_client) {
            if (to->state() == QLocalSocket::ConnectedState)
                to->write(bytes);
            return;
        }
        if (m_upstreamGone)
            return;
        m_toUpstream += bytes;
        flushUpstream();
    }

    /// The client's bytes go to the server by hand rather than through the socket: a write that
    /// fails because the server has gone makes a socket abort, and with it what the server wrote
    /// before it went, still unread. Here the failure only stops this direction; the server's
    /// last words are read to their end.
    void flushUpstream()
    {
#ifdef Q_OS_WIN
        // A pipe's writer on Windows keeps reading when a write fails: the socket's own will do.
        if (m_upstream->state() == QLocalSocket::ConnectedState)
            m_upstream->write(m_toUpstream.constData() + m_toUpstreamSent, qint64(m_toUpstream.size()) - m_toUpstreamSent);
        m_toUpstream.clear();
        m_toUpstreamSent = 0;
#else
        const qintptr fd = m_upstream->socketDescriptor();
        while (!m_upstreamGone && m_toUpstreamSent < m_toUpstream.size()) {
            const ssize_t n = fd < 0 ? -1
                                     : ::send(int(fd), m_toUpstream.constData() + m_toUpstreamSent,
                                              size_t(m_toUpstream.size() - m_toUpstreamSent), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                m_toUpstreamSent += n;
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                m_upstreamWritable->setEnabled(true);
                return;
            } else {
                m_upstreamGone = true;
            }
        }
        m_toUpstream.clear();
        m_toUpstreamSent = 0;
        if (m_upstreamWritable)
            m_upstreamWritable->setEnabled(false);
#endif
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
            if (reader.frameSize() > recording::LargeFrameBytes)
                recordLarge(reader.frameData(), reader.frameSize(), fromClient);
            else
                recordMessage(recording::describeFrame(reader.frameData(), reader.frameSize()), fromClient);
        }
    }

    /// A large message, recorded as recordMessage() does but for its "vary": its values are not
    /// searched for points in time and session identifiers (a replay matches such a call on its
    /// text as recorded, the task aside).
    void recordLarge(const char *data, quint32 size, bool fromClient)
    {
        const recording::DecodedMessage m = recording::decodeMessage(data, size);
        if (m.kind == QLatin1String("reply") && (!m.unreadable.isEmpty() || !m.exception.isNull())) {
            // Kept whole as any reply in trouble, so that a replay hands the client the same.
            recordMessage(recording::describeFrame(data, size), fromClient);
            return;
        }
        if (m.kind.isEmpty() || m.kind == QLatin1String("frame") || !m.unreadable.isEmpty()) {
            // Nothing large to write out: the message's description, its bytes aside.
            m_proxy->record(
                m_id,
                QJsonObject{{QStringLiteral("kind"), QStringLiteral("frame")},
                            {QStringLiteral("from"), fromClient ? QStringLiteral("client") : QStringLiteral("server")},
                            {QStringLiteral("method"), m.method},
                            {QStringLiteral("unreadable"), m.unreadable.isEmpty() ? QStringLiteral("a large frame") : m.unreadable},
                            {QStringLiteral("bytes"), double(size)}});
            return;
        }
        if (m.kind == QLatin1String("push_reply"))
            return;
        const auto taskEntry = m.map.find("taskId");
        QString task = taskEntry == m.map.end() ? QString() : QString::fromStdString(taskEntry->second);
        QJsonObject head{{QStringLiteral("kind"), m.kind}, {QStringLiteral("seq"), m.seq}};
        QJsonObject vary;
        if (!task.isEmpty() && m.kind != QLatin1String("reply"))
            vary.insert(QStringLiteral("taskId"), QStringLiteral("task"));
        if (m.kind == QLatin1String("call")) {
            const int id = m_proxy->nextCallId();
            head.insert(QStringLiteral("id"), id);
            head.insert(QStringLiteral("action"), QString::fromStdString(m.action));
            m_awaitingReply.push_back({id, task});
        } else if (m.kind == QLatin1String("reply")) {
            head.insert(QStringLiteral("state"), m.state);
            if (!m_awaitingReply.empty()) {
                head.insert(QStringLiteral("call"), m_awaitingReply.front().first);
                task = m_awaitingReply.front().second;
                m_awaitingReply.pop_front();
            }
        }
        head.insert(QStringLiteral("task"), task);
        head.insert(QStringLiteral("vary"), vary);
        m_proxy->recordLarge(m_id, head, m.kind == QLatin1String("reply") ? "result" : "args", m.map);
    }

    void recordMessage(QJsonObject line, bool fromClient)
    {
        const QString kind = line.value(QLatin1String("kind")).toString();
        const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
        if (kind == QLatin1String("push_reply"))
            return; // always state 0: nothing a replay needs
        if (kind == QLatin1String("call") || kind == QLatin1String("push")) {
            // The task and the varying values are worked out while the message passes, since the
            // times in it can only be told from other numbers by comparing them with the present
            // clock.
            const TextMap args = recording::mapFromJson(line.value(QLatin1String("args")).toObject());
            line.insert(QStringLiteral("task"), args.value(QStringLiteral("taskId")));
            line.insert(QStringLiteral("vary"), recording::varyingValues(args, kind, nowMs));
            if (kind == QLatin1String("call")) {
                const int id = m_proxy->nextCallId();
                line.insert(QStringLiteral("id"), id);
                // Remembered until the answer comes, because a reply carries neither the recorded
                // id nor the task. With calls 7 and 8 waiting, the next reply is recorded as the
                // answer to 7 and the one after it to 8.
                m_awaitingReply.push_back({id, args.value(QStringLiteral("taskId"))});
            }
        } else if (kind == QLatin1String("reply")) {
            // A peer answers the calls of one connection in order.
            if (!m_awaitingReply.empty()) {
                line.insert(QStringLiteral("call"), m_awaitingReply.front().first);
                line.insert(QStringLiteral("task"), m_awaitingReply.front().second);
                m_awaitingReply.pop_front();
            }
            // A reply with an exception or raw bytes has no "result", which gives an empty map
            // here and so an empty "vary".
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
        // What one side said before it went still reaches the other, however much of it the
        // other had not taken yet; what the side still here sends has nowhere to go.
        QLocalSocket *gone = by == QLatin1String("client") ? m_client : m_upstream;
        drain(gone);
        m_ended = true;
        if (m_upstreamWritable)
            m_upstreamWritable->setEnabled(false);
        // The client's last words the server has not taken yet go out through its socket now.
        if (!m_upstreamGone && unsent(m_upstream) > 0 && m_upstream->state() == QLocalSocket::ConnectedState)
            m_upstream->write(m_toUpstream.constData() + m_toUpstreamSent, unsent(m_upstream));
        QJsonObject line{{QStringLiteral("kind"), QStringLiteral("closed")}, {QStringLiteral("by"), by}};
        if (!why.isEmpty())
            line.insert(QStringLiteral("why"), why);
        m_proxy->record(m_id, line);
        // Each socket outlives the connection until what was written to it has gone out: a
        // server's last words (the pushes before it hung up) must reach the client. It is closed
        // only once its own buffer is empty: a socket told to close while its peer still writes
        // to it has been seen to drop what it had not sent yet.
        for (QLocalSocket *s : {m_client, m_upstream}) {
            QObject::disconnect(s, nullptr, this, nullptr);
            s->setParent(nullptr);
            QObject::connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            QTimer::singleShot(kLingerMs, s, [s] {
                s->abort();
                s->deleteLater();
            });
            if (s->state() != QLocalSocket::ConnectedState || s->bytesToWrite() == 0) {
                s->disconnectFromServer();
                continue;
            }
            QObject::connect(s, &QLocalSocket::bytesWritten, s, [s] {
                if (s->bytesToWrite() == 0)
                    s->disconnectFromServer();
            });
            // What the peer still sends has nowhere to go; read and dropped so that it cannot
            // fill the socket's buffer.
            QObject::connect(s, &QLocalSocket::readyRead, s, [s] { s->skip(s->bytesAvailable()); });
        }
        deleteLater();
    }

    RecordingProxy *const m_proxy;
    const int m_id;
    QLocalSocket *const m_client;
    QLocalSocket *const m_upstream;
    KFrameReader m_fromClient;
    KFrameReader m_fromServer;
    QSocketNotifier *m_upstreamWritable = nullptr;
    QByteArray m_toUpstream; // what the server's socket did not take yet, from m_toUpstreamSent on
    qint64 m_toUpstreamSent = 0;
    bool m_upstreamGone = false; // the server takes no more bytes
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
    // The recording holds the user's documents and questions: readable by its owner only, from
    // the moment it exists, and also when it replaces a file that was open to others. (On
    // Windows a new file takes the access rules of its folder, the user's own for a profile's.)
#ifdef Q_OS_WIN
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = m_file.errorString();
        return false;
    }
#else
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::fchmod(fd, 0600) != 0 || !m_file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        if (fd >= 0 && !m_file.isOpen())
            ::close(fd);
        return false;
    }
#endif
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
    // Takes the endpoint by the same steps as RefServer, so both give the same start results, with
    // the path and any refusal kept in this object.
    return RefServer::listenAt(*this, serverName, &m_path, &m_refusal);
}

void RecordingProxy::record(int conn, QJsonObject line)
{
    if (!m_file.isOpen())
        return;
    // Whole microseconds: 1234567 ns becomes 1234. They are stored as a double, which is exact for
    // integers up to 2^53.
    line.insert(QStringLiteral("t_us"), double(m_clock.nsecsElapsed() / 1000));
    line.insert(QStringLiteral("conn"), conn);
    m_file.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
    // Line by line: the proxy usually ends by a signal.
    m_file.flush();
}

void RecordingProxy::recordLarge(int conn, QJsonObject head, const char *mapKey, const std::map<std::string, std::string> &map)
{
    if (!m_file.isOpen())
        return;
    head.insert(QStringLiteral("t_us"), double(m_clock.nsecsElapsed() / 1000));
    head.insert(QStringLiteral("conn"), conn);
    recording::writeLargeLine(m_file, head, mapKey, map);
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
