#include "kipcclientchannel.h"
#include "kipcclientchannel_p.h"

#include "kchannelnotifyhandler.h"
#include "kframereader.h"
#include "kipcendpoint.h"
#include "kxloggerlite.h"

#include <QFile>
#include <QLocalSocket>
#include <QPointer>

#include <thrift/transport/TBufferTransports.h>

#include <array>
#include <atomic>
#include <cstring>
#include <deque>
#include <exception>

using apache::thrift::async::TAsyncBufferProcessor;
using apache::thrift::transport::TMemoryBuffer;

namespace {

std::atomic<uint> s_expectedPeerUid{KIpcClientChannelPlatform::currentUid()};

const std::wstring &logModule()
{
    static const std::wstring name(L"lumolite");
    return name;
}

void logWarning(const char *what, const QString &detail = QString())
{
    if (!KxLoggerLite::isEnabled(logModule(), KxLoggerLite::Warning))
        return;
    QString text = QStringLiteral("KIPCClientChannel: ") + QLatin1String(what);
    if (!detail.isEmpty())
        text += QStringLiteral(": ") + detail;
    KxLoggerLite::writeWarning(logModule(), text.toStdWString());
}

// Compact protocol message header: protocol id 0x82, then version (low 5 bits) and type (high 3).
enum MessageKind { NotAMessage, Call, Reply };

MessageKind messageKind(const char *data, quint32 size)
{
    if (size < 2 || quint8(data[0]) != 0x82 || (quint8(data[1]) & 0x1f) != 1)
        return NotAMessage;
    switch ((quint8(data[1]) >> 5) & 0x07) {
    case 1: // call
    case 4: // oneway
        return Call;
    case 2: // reply
    case 3: // exception
        return Reply;
    default:
        return NotAMessage;
    }
}

/// Loads one message into a buffer with a fresh read budget bounded by the message itself.
/// Thrift counts every byte read against the transport's maximum message size until a read
/// ends properly; a reply that fails to decode never ends its read, so without this a
/// long-lived connection would run out of budget.
void loadMessage(TMemoryBuffer *buffer, const char *data, quint32 size)
{
    buffer->resetBuffer();
    buffer->readEnd(); // resets the consumed-bytes budget
    buffer->write(reinterpret_cast<const uint8_t *>(data), size);
    buffer->updateKnownMessageSize(long(size));
}

} // namespace

class KIPCClientChannel::Private : public QObject
{
public:
    explicit Private(std::shared_ptr<KChannelNotifyHandler> h)
        : handler(std::move(h))
        , reader(KFrameReader::DefaultMaxFrameSize)
    {
    }

    ~Private() override
    {
        // Outstanding completions are dropped without running: their owners may be gone.
        pending.clear();
        if (socket) {
            QObject::disconnect(socket, nullptr, this, nullptr);
            socket->abort();
        }
    }

    struct PendingReply {
        VoidCallback cob;
        TMemoryBuffer *recvBuf;
    };

    std::shared_ptr<KChannelNotifyHandler> handler;
    std::shared_ptr<TAsyncBufferProcessor> processor;
    QLocalSocket *socket = nullptr; // child; replaced on every connection
    KFrameReader reader;
    std::deque<PendingReply> pending;
    quint64 serial = 0; // counts connections; late events of an old one are ignored
    bool live = false; // the current socket carries messages
    bool failed = false; // an error was stored since the last connection was made
    QString errorText;

    bool good() const { return live && socket && socket->state() == QLocalSocket::ConnectedState; }

    void notify(void (KChannelNotifyHandler::*fn)())
    {
        std::shared_ptr<KChannelNotifyHandler> h = handler;
        if (!h)
            return;
        QMetaObject::invokeMethod(
            this, [h, fn]() { ((*h).*fn)(); }, Qt::QueuedConnection);
    }

    /// The one error path, as QLocalSocket's: the error is stored and worded, the handler hears
    /// it, and the connection ends (aborted: after an error nothing more is trusted either way).
    void setError(QLocalSocket::LocalSocketError code, const QString &text)
    {
        failed = true;
        errorText = text;
        logWarning("error", text);
        if (std::shared_ptr<KChannelNotifyHandler> h = handler) {
            const unsigned int c = unsigned(code);
            QMetaObject::invokeMethod(
                this, [h, c]() { h->onError(c); }, Qt::QueuedConnection);
        }
        if (socket)
            endConnection(Abort);
    }

    void notifyConnected()
    {
        std::shared_ptr<KChannelNotifyHandler> h = handler;
        if (!h)
            return;
        const quint64 s = serial;
        QPointer<Private> self(this);
        // Only if this very connection still stands when the event loop gets here.
        QMetaObject::invokeMethod(
            this,
            [self, h, s]() {
                if (self && self->serial == s && self->good())
                    h->onConnected();
            },
            Qt::QueuedConnection);
    }

    enum EndMode {
        PeerGone, ///< the socket is closed already
        Graceful, ///< what was written still goes out
        Abort, ///< a protocol fault: nothing more goes either way
    };

    /// Ends the current connection once; reported when it could carry messages.
    void endConnection(EndMode mode)
    {
        const bool wasLive = live;
        live = false;
        pending.clear();
        reader.clear();
        if (socket) {
            QLocalSocket *s = socket;
            socket = nullptr;
            QObject::disconnect(s, nullptr, this, nullptr);
            if (mode == Abort)
                s->abort();
            else if (mode == Graceful)
                s->disconnectFromServer();
            if (s->state() == QLocalSocket::UnconnectedState) {
                s->deleteLater();
            } else {
                // Still writing out what was sent: the socket outlives the channel until the
                // peer has it all.
                s->setParent(nullptr);
                QObject::connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            }
        }
        ++serial;
        if (wasLive)
            notify(&KChannelNotifyHandler::onDisConnected);
    }

    /// A fault of the peer: it broke the protocol.
    void fail(const char *why) { setError(QLocalSocket::UnknownSocketError, QLatin1String(why)); }

    void attach(qintptr fd)
    {
        uint uid = 0;
        const uint expected = s_expectedPeerUid.load();
        if (!KIpcClientChannelPlatform::peerUid(fd, &uid) || uid != expected) {
            KIpcClientChannelPlatform::closeDescriptor(fd);
            setError(QLocalSocket::SocketAccessError, QStringLiteral("peer refused: uid %1, expected %2").arg(uid).arg(expected));
            return;
        }
        auto *s = new QLocalSocket(this);
        if (!s->setSocketDescriptor(fd, QLocalSocket::ConnectedState, QIODevice::ReadWrite)) {
            KIpcClientChannelPlatform::closeDescriptor(fd);
            const QString why = s->errorString();
            delete s;
            setError(QLocalSocket::SocketResourceError, why);
            return;
        }
        socket = s;
        live = true;
        failed = false;
        errorText.clear();
        reader.clear();
        ++serial;
        QObject::connect(s, &QLocalSocket::readyRead, this, [this, s]() {
            if (s == socket)
                readFrames();
        });
        QObject::connect(s, &QLocalSocket::disconnected, this, [this, s]() {
            // What the peer sent before it closed is still read.
            if (s == socket && s->bytesAvailable() > 0)
                readFrames();
            if (s == socket)
                endConnection(PeerGone);
        });
        QObject::connect(s, &QLocalSocket::errorOccurred, this, [this, s](QLocalSocket::LocalSocketError err) {
            if (s != socket)
                return;
            // A peer closing is an ordinary disconnection, not an error.
            if (err != QLocalSocket::PeerClosedError)
                setError(err, s->errorString());
        });
        notifyConnected();
        // Bytes may already be waiting (a server that spoke first).
        if (s->bytesAvailable() > 0)
            QMetaObject::invokeMethod(
                this,
                [this, s]() {
                    if (s == socket)
                        readFrames();
                },
                Qt::QueuedConnection);
    }

    void connectTo(const QString &serverName)
    {
        if (socket && live)
            return;
        QLocalSocket::LocalSocketError error = QLocalSocket::UnknownSocketError;
        QString why;
        const qintptr fd = KIpcClientChannelPlatform::connectTo(QFile::encodeName(KIpcEndpoint::socketPath(serverName)), &error, &why);
        if (fd < 0) {
            setError(error, why);
            return;
        }
        attach(fd);
    }

    void readFrames()
    {
        QLocalSocket *s = socket;
        const quint64 s0 = serial;
        QPointer<Private> self(this);
        while (s == socket && serial == s0) {
            const qint64 available = s->bytesAvailable();
            if (available <= 0)
                break;
            char *into = reader.prepare(available);
            const qint64 got = s->read(into, available);
            if (got <= 0)
                break;
            reader.commit(got);
            if (!processFrames() || !self)
                return;
        }
    }

    /// Handles every complete frame buffered; false when the connection ended meanwhile.
    bool processFrames()
    {
        const quint64 s0 = serial;
        QPointer<Private> self(this);
        for (;;) {
            const KFrameReader::Status status = reader.next();
            if (status == KFrameReader::NeedMore)
                return true;
            if (status == KFrameReader::Oversized) {
                fail("frame longer than the maximum message size");
                return false;
            }
            dispatch(reader.frameData(), reader.frameSize());
            if (!self || serial != s0)
                return false;
        }
    }

    void dispatch(const char *data, quint32 size)
    {
        switch (messageKind(data, size)) {
        case NotAMessage:
            fail("frame holds no readable message");
            return;
        case Reply:
            deliverReply(data, size);
            return;
        case Call:
            serveCall(data, size);
            return;
        }
    }

    void deliverReply(const char *data, quint32 size)
    {
        if (pending.empty()) {
            // Nothing asked for it: the two ends disagree about the conversation.
            fail("reply without an outstanding call");
            return;
        }
        PendingReply next = std::move(pending.front());
        pending.pop_front();
        try {
            loadMessage(next.recvBuf, data, size);
            next.cob();
        } catch (const std::exception &e) {
            logWarning("reply completion failed", QString::fromLocal8Bit(e.what()));
        } catch (...) {
            logWarning("reply completion failed");
        }
    }

    void serveCall(const char *data, quint32 size)
    {
        if (!processor) {
            logWarning("call received without a processor");
            return;
        }
        try {
            // The processor reads the call before process() returns, so the buffer may observe
            // the frame in place; the reply buffer lives until the reply is written.
            auto in = std::make_shared<TMemoryBuffer>(reinterpret_cast<uint8_t *>(const_cast<char *>(data)), size, TMemoryBuffer::OBSERVE);
            in->updateKnownMessageSize(long(size));
            auto out = std::make_shared<TMemoryBuffer>();
            QPointer<Private> self(this);
            const quint64 s = serial;
            processor->process(
                [self, s, out](bool) {
                    if (!self || self->serial != s || !self->good())
                        return;
                    uint8_t *bytes = nullptr;
                    uint32_t length = 0;
                    out->getBuffer(&bytes, &length);
                    if (length > 0)
                        self->writeFrame(reinterpret_cast<const char *>(bytes), length);
                    out->resetBuffer();
                },
                in, out);
        } catch (const std::exception &e) {
            logWarning("call could not be served", QString::fromLocal8Bit(e.what()));
        } catch (...) {
            logWarning("call could not be served");
        }
    }

    void writeFrame(const char *data, quint32 length)
    {
        if (!good())
            return;
        // A small frame goes out in one write (one system call for every pushed message's
        // reply), assembled in a buffer kept for the purpose; a large one in two, rather than
        // copied whole once more.
        if (length <= SmallFrameSize) {
            char *frame = smallFrame.data();
            KFrameReader::writeHeader(length, frame);
            std::memcpy(frame + KFrameReader::HeaderSize, data, length);
            socket->write(frame, qint64(KFrameReader::HeaderSize) + length);
            return;
        }
        char header[KFrameReader::HeaderSize];
        KFrameReader::writeHeader(length, header);
        socket->write(header, KFrameReader::HeaderSize);
        if (socket)
            socket->write(data, qint64(length));
    }

    static constexpr quint32 SmallFrameSize = 4096;
    std::array<char, KFrameReader::HeaderSize + SmallFrameSize> smallFrame;

    /// Sends the buffer's message as a frame and empties the buffer.
    bool send(TMemoryBuffer *message)
    {
        uint8_t *bytes = nullptr;
        uint32_t length = 0;
        message->getBuffer(&bytes, &length);
        if (!good() || length > KFrameReader::DefaultMaxFrameSize) {
            message->resetBuffer();
            return false;
        }
        writeFrame(reinterpret_cast<const char *>(bytes), length);
        message->resetBuffer();
        return true;
    }
};

KIPCClientChannel::KIPCClientChannel(std::shared_ptr<KChannelNotifyHandler> handler)
    : d(std::make_unique<Private>(std::move(handler)))
{
}

KIPCClientChannel::~KIPCClientChannel() = default;

void KIPCClientChannel::setServiceProcessor(std::shared_ptr<TAsyncBufferProcessor> processor)
{
    d->processor = std::move(processor);
}

void KIPCClientChannel::connectToServer(const std::wstring &serverName, int timeoutMs)
{
    Q_UNUSED(timeoutMs)
    d->connectTo(QString::fromStdWString(serverName));
}

void KIPCClientChannel::adoptSocketDescriptor(qintptr fd)
{
    if (d->socket)
        d->endConnection(Private::Abort);
    d->attach(fd);
}

void KIPCClientChannel::disconnectFromServer()
{
    if (d->socket)
        d->endConnection(Private::Graceful);
}

bool KIPCClientChannel::good() const
{
    return d->good();
}

bool KIPCClientChannel::error() const
{
    return d->failed;
}

QString KIPCClientChannel::errorString() const
{
    return d->errorText;
}

bool KIPCClientChannel::timedOut() const
{
    return false;
}

void KIPCClientChannel::sendMessage(const VoidCallback &cob, TMemoryBuffer *message)
{
    if (!message || !d->send(message))
        return;
    try {
        if (cob)
            cob();
    } catch (...) {
        logWarning("send completion failed");
    }
}

void KIPCClientChannel::recvMessage(const VoidCallback &cob, TMemoryBuffer *message)
{
    if (!message || !d->good())
        return;
    d->pending.push_back(Private::PendingReply{cob, message});
}

void KIPCClientChannel::sendAndRecvMessage(const VoidCallback &cob, TMemoryBuffer *sendBuf, TMemoryBuffer *recvBuf)
{
    if (!sendBuf || !recvBuf || !d->good()) {
        if (sendBuf)
            sendBuf->resetBuffer();
        return;
    }
    // Queued before the write: a write that fails at once ends the connection and with it
    // this entry.
    d->pending.push_back(Private::PendingReply{cob, recvBuf});
    d->send(sendBuf);
}

void KIPCClientChannel::writeRawBytes(const QByteArray &bytes)
{
    if (d->good())
        d->socket->write(bytes);
}

void KIPCClientChannel::writeFrame(const QByteArray &message)
{
    d->writeFrame(message.constData(), quint32(message.size()));
}

quint32 KIPCClientChannel::maxFrameSize()
{
    return KFrameReader::DefaultMaxFrameSize;
}

void KIPCClientChannelHooks::processIncomingBytes(KIPCClientChannel *channel, const char *data, qint64 size)
{
    if (!data || size <= 0)
        return;
    channel->d->reader.append(data, size);
    channel->d->processFrames();
}

int KIPCClientChannelHooks::outstandingReplies(const KIPCClientChannel *channel)
{
    return int(channel->d->pending.size());
}

void KIPCClientChannelHooks::setExpectedPeerUid(uint uid)
{
    s_expectedPeerUid.store(uid);
}

uint KIPCClientChannel::expectedPeerUid()
{
    return s_expectedPeerUid.load();
}
