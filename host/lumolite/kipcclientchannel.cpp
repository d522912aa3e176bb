// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "kipcclientchannel.h"
#include "kipcclientchannel_p.h"

#include "kchannelnotifyhandler.h"
#include "kframereader.h"
#include "kipcendpoint.h"
#include "kxloggerlite.h"

#include <QFile>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TTransportException.h>

#include <array>
#include <atomic>
#include <cstring>
#include <deque>
#include <exception>

using apache::thrift::async::TAsyncBufferProcessor;
using apache::thrift::transport::TMemoryBuffer;
using apache::thrift::transport::TTransportException;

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
///
/// The buffer observes the frame where the reader holds it, for the completion to read: no copy,
/// and no memory of the buffer's own that a large reply would leave behind. (The buffer belongs
/// to the caller and may be gone once the completion has run, so nothing is done with it after.)
void loadMessage(TMemoryBuffer *buffer, const char *data, quint32 size)
{
    buffer->readEnd(); // resets the consumed-bytes budget
    buffer->resetBuffer(reinterpret_cast<uint8_t *>(const_cast<char *>(data)), size, TMemoryBuffer::OBSERVE);
    buffer->updateKnownMessageSize(long(size));
}

/// Returns the memory of a buffer that one large message made grow, once the message is done
/// with; ordinary messages keep reusing theirs. The buffer keeps a block of Thrift's default size:
/// one without memory would make the next write offset a null pointer.
void releaseIfLarge(TMemoryBuffer *buffer)
{
    if (buffer->getBufferSize() > uint32_t(KFrameReader::RetainedCapacity))
        buffer->resetBuffer(TMemoryBuffer::defaultSize);
}

} // namespace

// Construction

KIPCClientChannel::Private::Private(std::shared_ptr<KChannelNotifyHandler> h)
    : handler(std::move(h))
    , reader(KFrameReader::DefaultMaxFrameSize)
    , stallTimer(new QTimer(this))
{
    stallTimer->setObjectName(QStringLiteral("kipcWriteStallTimer"));
    stallTimer->setSingleShot(true);
    stallTimer->setTimerType(Qt::PreciseTimer);
    stallTimer->setInterval(WriteStallTimeoutMs);
    QObject::connect(stallTimer, &QTimer::timeout, this, [this]() {
        if (socket && socket->bytesToWrite() > 0)
            setError(QLocalSocket::SocketTimeoutError, QStringLiteral("the peer took no byte for %1 s").arg(WriteStallTimeoutMs / 1000));
    });
}

KIPCClientChannel::Private::~Private()
{
    // Outstanding completions are dropped without running: their owners may be gone.
    pending.clear();
    if (socket) {
        QObject::disconnect(socket, nullptr, this, nullptr);
        socket->abort();
    }
    closeLastWords();
}

// Connecting

void KIPCClientChannel::Private::connectTo(const QString &serverName)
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

void KIPCClientChannel::Private::attach(qintptr fd)
{
    uint uid = 0;
    const uint expected = s_expectedPeerUid.load();
    const bool known = KIpcClientChannelPlatform::peerUid(fd, &uid);
    lastPeerUid = known ? qint64(uid) : -1;
    if (!known || uid != expected) {
        KIpcClientChannelPlatform::closeDescriptor(fd);
        setError(QLocalSocket::SocketAccessError, QStringLiteral("peer refused: uid %1, expected %2").arg(uid).arg(expected));
        return;
    }
    auto *s = new QLocalSocket(this);
    if (!s->setSocketDescriptor(fd, QLocalSocket::ConnectedState, QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        KIpcClientChannelPlatform::closeDescriptor(fd);
        const QString why = s->errorString();
        delete s;
        setError(QLocalSocket::SocketResourceError, why);
        return;
    }
    socket = s;
    lastWordsFd = KIpcClientChannelPlatform::duplicateDescriptor(fd);
    bufferedTotal = loneFrameEnd = loneFrameBytes = 0;
    readAhead = -1;
    setReadAhead(ReadAheadSize);
    live = true;
    failed = false;
    errorText.clear();
    reader.clear();
    ++serial;
    QObject::connect(s, &QLocalSocket::readyRead, this, [this, s]() {
        if (s == socket)
            readFrames();
    });
    QObject::connect(s, &QLocalSocket::disconnected, this, [this, s]() { peerGone(s); });
    QObject::connect(s, &QLocalSocket::bytesWritten, this, [this, s]() {
        if (s != socket)
            return;
        // The peer takes bytes: it has another full timeout for the rest.
        if (s->bytesToWrite() > 0)
            stallTimer->start();
        else
            stallTimer->stop();
    });
    QObject::connect(s, &QLocalSocket::errorOccurred, this, [this, s](QLocalSocket::LocalSocketError err) {
        if (s != socket)
            return;
        // A peer closing is an ordinary disconnection, not an error. Found by a write, the socket
        // aborts right after this and drops what it read and the kernel holds: take that first.
        if (err == QLocalSocket::PeerClosedError)
            salvage(s);
        else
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

bool KIPCClientChannel::Private::good() const
{
    return live && socket && socket->state() == QLocalSocket::ConnectedState;
}

void KIPCClientChannel::Private::notifyConnected()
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

void KIPCClientChannel::Private::notify(void (KChannelNotifyHandler::*fn)())
{
    std::shared_ptr<KChannelNotifyHandler> h = handler;
    if (!h)
        return;
    QMetaObject::invokeMethod(
        this, [h, fn]() { ((*h).*fn)(); }, Qt::QueuedConnection);
}

/// Ends the current connection once; reported when it could carry messages.
void KIPCClientChannel::Private::endConnection(EndMode mode)
{
    // Replies gathered and not written yet still go, unless nothing more may.
    if (mode == Graceful)
        writeGathered();
    gathered.clear();
    const bool wasLive = live || handingOnLastFrames;
    live = false;
    handingOnLastFrames = false;
    closeLastWords();
    pending.clear();
    reader.clear();
    salvaged.clear();
    stallTimer->stop();
    if (socket) {
        QLocalSocket *s = socket;
        socket = nullptr;
        QObject::disconnect(s, nullptr, this, nullptr);
        if (mode == Abort) {
            s->abort();
        } else if (mode == Graceful && s->state() == QLocalSocket::ConnectedState && s->bytesToWrite() > 0) {
            // Closed only once what was written has gone out: a socket told to close while its
            // buffer is not empty and its peer still writes (answers to the pushes it is being
            // sent) has been seen to drop the end of its buffer. What the peer still sends has
            // nowhere to go and is read and dropped.
            QObject::connect(s, &QLocalSocket::bytesWritten, s, [s]() {
                if (s->bytesToWrite() == 0)
                    s->disconnectFromServer();
            });
            QObject::connect(s, &QLocalSocket::readyRead, s, [s]() { s->skip(s->bytesAvailable()); });
        } else if (mode == Graceful) {
            s->disconnectFromServer();
        }
        if (s->state() == QLocalSocket::UnconnectedState) {
            s->deleteLater();
        } else {
            // Still writing out what was sent: the socket outlives the channel until the
            // peer has it all.
            s->setParent(nullptr);
            QObject::connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            // Nor longer than a live peer would take for its next byte.
            auto *stalled = new QTimer(s);
            stalled->setSingleShot(true);
            QObject::connect(stalled, &QTimer::timeout, s, [s]() {
                s->abort();
                s->deleteLater();
            });
            QObject::connect(s, &QLocalSocket::bytesWritten, stalled, qOverload<>(&QTimer::start));
            stalled->start(WriteStallTimeoutMs);
        }
    }
    ++serial;
    if (wasLive)
        notify(&KChannelNotifyHandler::onDisConnected);
}

// Reading

void KIPCClientChannel::Private::readFrames()
{
    QLocalSocket *s = socket;
    const quint64 s0 = serial;
    QPointer<Private> self(this);
    const bool nested = reading;
    reading = true;
    try {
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
                break;
            // A frame larger than the read-ahead comes in whole reads, not in blocks of it.
            setReadAhead(reader.pendingFrameSize() > quint32(ReadAheadSize) ? 0 : ReadAheadSize);
        }
    } catch (const std::exception &) {
        // Out of memory for a frame: the conversation cannot go on without it.
        if (self && serial == s0)
            setError(QLocalSocket::SocketResourceError, QStringLiteral("no memory for an incoming frame"));
    }
    if (!self)
        return;
    reading = nested;
    if (!reading && socket) {
        writeGathered();
        if (socket && socket->bytesToWrite() > 0)
            socket->flush();
    }
}

void KIPCClientChannel::Private::setReadAhead(qint64 size)
{
    if (socket && readAhead != size) {
        readAhead = size;
        socket->setReadBufferSize(size);
    }
}

/// Handles every complete frame buffered; false when the connection ended meanwhile.
bool KIPCClientChannel::Private::processFrames()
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

void KIPCClientChannel::Private::dispatch(const char *data, quint32 size)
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

void KIPCClientChannel::Private::deliverReply(const char *data, quint32 size)
{
    if (pending.empty()) {
        // Nothing asked for it: the two ends disagree about the conversation.
        fail("reply without an outstanding call");
        return;
    }
    PendingReply next = std::move(pending.front());
    pending.pop_front();
    const quint64 s0 = serial;
    QPointer<Private> self(this);
    QString failure = QStringLiteral("reply could not be read");
    try {
        loadMessage(next.recvBuf, data, size);
        next.cob();
        return;
    } catch (const std::exception &e) {
        failure += QStringLiteral(": ") + QString::fromLocal8Bit(e.what());
    } catch (...) {
    }
    // A reply that could not be loaded or read leaves its call without an answer, and the
    // next replies would be matched to the wrong calls: end the conversation instead.
    if (self && serial == s0)
        setError(QLocalSocket::UnknownSocketError, failure);
}

void KIPCClientChannel::Private::serveCall(const char *data, quint32 size)
{
    if (!processor) {
        logWarning("call received without a processor");
        return;
    }
    const quint64 s0 = serial;
    QPointer<Private> self(this);
    QString failure = QStringLiteral("call could not be served");
    bool served = false;
    const bool wasServing = serving;
    serving = true;
    // The last frame read: its reply goes out at once, with those gathered before it, and the peer
    // may write the next message while this one is handed on.
    replyNow = reading && !frameFollows();
    try {
        // The processor reads the call before process() returns, so the buffer may observe
        // the frame in place; the reply buffer lives until the reply is written. The same two
        // buffers serve every call, unless an earlier reply is still pending: its completion
        // holds them.
        if (!push || push->held)
            push = std::make_shared<PushBuffers>();
        loadMessage(push->in.get(), data, size);
        push->out->resetBuffer();
        const std::shared_ptr<TMemoryBuffer> out = push->out;
        const auto hold = std::make_shared<PushBuffersHold>(push);
        processor->process(
            [self, s0, out, hold](bool) {
                if (!self || self->serial != s0 || !self->good())
                    return;
                uint8_t *bytes = nullptr;
                uint32_t length = 0;
                out->getBuffer(&bytes, &length);
                if (length > 0)
                    self->writeFrame(reinterpret_cast<const char *>(bytes), length);
                out->resetBuffer();
                releaseIfLarge(out.get());
            },
            push->in, out);
        served = true;
    } catch (const std::exception &e) {
        failure += QStringLiteral(": ") + QString::fromLocal8Bit(e.what());
    } catch (...) {
    }
    if (!self)
        return;
    serving = wasServing;
    replyNow = false;
    if (errorDeferred && !serving) {
        errorDeferred = false;
        if (serial == s0)
            setError(deferredCode, deferredText);
        return;
    }
    // The processor answers a call it cannot read itself; what leaves it is a call read but
    // never answered (its service failed, or memory ran out): the peer would wait for that
    // answer for good, and what it carried is lost. End the conversation instead.
    if (!served && serial == s0)
        setError(QLocalSocket::UnknownSocketError, failure);
}

/// Whether another message waits to be handled after the frame being handled: a whole frame
/// buffered, or bytes the socket holds.
bool KIPCClientChannel::Private::frameFollows() const
{
    const qint64 buffered = reader.bufferedBytes();
    if (buffered >= KFrameReader::HeaderSize && buffered - KFrameReader::HeaderSize >= qint64(reader.pendingFrameSize()))
        return true;
    return socket && socket->bytesAvailable() > 0;
}

// Writing

/// Sends the buffer's message as a frame and empties the buffer.
bool KIPCClientChannel::Private::send(TMemoryBuffer *message)
{
    uint8_t *bytes = nullptr;
    uint32_t length = 0;
    message->getBuffer(&bytes, &length);
    const bool sent = good() && writeFrame(reinterpret_cast<const char *>(bytes), length);
    message->resetBuffer();
    releaseIfLarge(message);
    return sent;
}

/// Refuses a message that no peer may accept, before anything is queued for it.
void KIPCClientChannel::Private::checkSendable(TMemoryBuffer *message) const
{
    const uint32_t length = message->available_read();
    if (length <= frameLimit) {
        if (fitsUnsent(KFrameReader::HeaderSize + qint64(length)))
            return;
        const qint64 unsent = socket->bytesToWrite();
        message->resetBuffer();
        releaseIfLarge(message);
        logWarning("message not sent: the peer takes no bytes", QStringLiteral("%1 bytes wait unsent").arg(unsent));
        throw TTransportException(TTransportException::BAD_ARGS,
                                  "message of " + std::to_string(length) + " bytes not sent: the peer has not taken the " +
                                      std::to_string(unsent) + " bytes waiting for it");
    }
    message->resetBuffer();
    releaseIfLarge(message);
    logWarning("message not sent: longer than the frame size limit", QStringLiteral("%1 > %2 bytes").arg(length).arg(frameLimit));
    throw TTransportException(TTransportException::BAD_ARGS,
                              "message of " + std::to_string(length) + " bytes exceeds the frame size limit of " +
                                  std::to_string(frameLimit) + " bytes");
}

/// Writes one frame; false when the connection is not good or ended because of it.
bool KIPCClientChannel::Private::writeFrame(const char *data, quint32 length)
{
    if (!good())
        return false;
    const qint64 frameBytes = KFrameReader::HeaderSize + qint64(length);
    if (!fitsUnsent(frameBytes)) {
        setError(QLocalSocket::SocketResourceError,
                 QStringLiteral("the peer takes no bytes: more than %1 bytes would wait unsent").arg(unsentBudget));
        return false;
    }
    const bool alone = frameBytes > unsentBudget;
    const qint64 bufferedBefore = bufferedTotal;
    const bool direct = !reading || replyNow;
    // A small frame written while frames are read (a reply, nearly always) is gathered with the
    // others of the read, and they go out in one write, with the last frame's reply or at the
    // read's end. Any other small frame goes out in one write of its own, assembled in a buffer
    // kept for the purpose; a large one in two, rather than copied whole once more, after what
    // was gathered.
    if (length <= SmallFrameSize && reading) {
        const size_t at = gathered.size();
        gathered.resize(at + KFrameReader::HeaderSize + length);
        KFrameReader::writeHeader(length, gathered.data() + at);
        std::memcpy(gathered.data() + at + KFrameReader::HeaderSize, data, length);
        if (replyNow)
            writeGathered();
    } else if (length <= SmallFrameSize) {
        char *frame = smallFrame.data();
        KFrameReader::writeHeader(length, frame);
        std::memcpy(frame + KFrameReader::HeaderSize, data, length);
        writeBytes(frame, qint64(KFrameReader::HeaderSize) + length, direct);
    } else {
        writeGathered();
        char header[KFrameReader::HeaderSize];
        KFrameReader::writeHeader(length, header);
        if (socket)
            writeBytes(header, KFrameReader::HeaderSize, direct);
        if (socket)
            writeBytes(data, qint64(length), direct);
    }
    if (alone) {
        loneFrameEnd = bufferedTotal;
        loneFrameBytes = bufferedTotal - bufferedBefore;
    }
    // A request goes out now, not at the next turn of the event loop: its answer waits for
    // nothing else. Replies written while a batch of frames is read go out together with the
    // reply to the batch's last frame. What the kernel cannot take stays buffered for the
    // socket's own notifier.
    if (socket && direct && socket->bytesToWrite() > 0)
        socket->flush();
    // Armed here too: when the kernel's buffer is full already, no bytesWritten() comes.
    if (socket && socket->bytesToWrite() > 0 && !stallTimer->isActive())
        stallTimer->start();
    return socket != nullptr;
}

/// Bytes for the peer, in order. Direct, while nothing waits in the socket's own buffer, they go
/// straight to the descriptor: each write through the socket arms its write notifier and the
/// flush disarms it, and both wake the event loop with a system call of their own. What the
/// kernel does not take goes through the socket.
void KIPCClientChannel::Private::writeBytes(const char *data, qint64 length, bool direct)
{
    if (direct && socket->bytesToWrite() == 0) {
        const qint64 sent = KIpcClientChannelPlatform::sendSome(socket->socketDescriptor(), data, length);
        data += sent;
        length -= sent;
    }
    if (length > 0) {
        socket->write(data, length);
        bufferedTotal += length;
    }
}

/// Writes the frames gathered while frames are read (the replies of the read), in one go.
void KIPCClientChannel::Private::writeGathered()
{
    if (gathered.empty())
        return;
    if (socket)
        writeBytes(gathered.data(), qint64(gathered.size()), true);
    gathered.clear();
}

/// What of the frame let wait alone has not left yet.
qint64 KIPCClientChannel::Private::unsentOfLoneFrame() const
{
    const qint64 left = bufferedTotal - socket->bytesToWrite(); // of the socket's buffer, gone out
    return qBound<qint64>(0, loneFrameEnd - left, loneFrameBytes);
}

/// Whether a frame of that many bytes may wait for the peer: anything when nothing waits (a frame
/// larger than the budget then waits alone), else as long as what waits beside the frame let wait
/// alone stays within the budget.
bool KIPCClientChannel::Private::fitsUnsent(qint64 frameBytes) const
{
    if (!socket)
        return true;
    const qint64 unsent = socket->bytesToWrite() + qint64(gathered.size());
    return unsent == 0 || unsent - unsentOfLoneFrame() + frameBytes <= unsentBudget;
}

// Errors

/// The one error path, as QLocalSocket's: the error is stored and worded, the handler hears
/// it, and the connection ends (aborted: after an error nothing more is trusted either way).
void KIPCClientChannel::Private::setError(QLocalSocket::LocalSocketError code, const QString &text)
{
    if (serving) {
        if (!errorDeferred) {
            errorDeferred = true;
            deferredCode = code;
            deferredText = text;
        }
        return;
    }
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

// The end of a connection

/// Takes what the peer sent and the channel has not read yet off a socket that found the peer
/// gone: the socket's buffer, then what the kernel holds (the socket reads ahead in bounded
/// blocks). Bounded too: a peer that stopped reading but goes on writing gets no more than two
/// frames' worth.
void KIPCClientChannel::Private::salvage(QLocalSocket *s)
{
    if (s != socket)
        return;
    if (s->bytesAvailable() > 0)
        salvaged += s->readAll();
    const qint64 room = 2 * qint64(frameLimit) - salvaged.size();
    if (room > 0)
        KIpcClientChannelPlatform::receiveAvailable(lastWordsFd, &salvaged, room);
}

/// The peer closed, or a write found it gone. Everything it sent before is handed on, then the
/// connection ends and the calls still waiting are failed.
void KIPCClientChannel::Private::peerGone(QLocalSocket *s)
{
    if (s != socket)
        return;
    if (s->bytesAvailable() > 0)
        salvaged += s->readAll();
    if (salvaged.isEmpty() && !serving) {
        endConnection(PeerGone);
        return;
    }
    // Not here: this may run deep inside a write made while a frame is handled (the reply to a
    // call, written before its message is handed on). The connection carries nothing more
    // meanwhile; the frames already read go on being handed out.
    live = false;
    handingOnLastFrames = true;
    const quint64 connection = serial;
    QMetaObject::invokeMethod(
        this, [this, connection]() { handOnSalvaged(connection); }, Qt::QueuedConnection);
}

void KIPCClientChannel::Private::closeLastWords()
{
    if (lastWordsFd >= 0)
        KIpcClientChannelPlatform::closeDescriptor(lastWordsFd);
    lastWordsFd = -1;
}

void KIPCClientChannel::Private::handOnSalvaged(quint64 connection)
{
    if (serial != connection)
        return;
    QByteArray bytes;
    bytes.swap(salvaged);
    try {
        reader.append(bytes.constData(), bytes.size());
    } catch (const std::exception &) {
        setError(QLocalSocket::SocketResourceError, QStringLiteral("no memory for an incoming frame"));
        return;
    }
    bytes = QByteArray();
    if (processFrames() && serial == connection)
        endConnection(PeerGone);
}

/// A fault of the peer: it broke the protocol.
void KIPCClientChannel::Private::fail(const char *why)
{
    setError(QLocalSocket::UnknownSocketError, QLatin1String(why));
}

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

qint64 KIPCClientChannel::peerUid() const
{
    return d->lastPeerUid;
}

bool KIPCClientChannel::timedOut() const
{
    return false;
}

void KIPCClientChannel::sendMessage(const VoidCallback &cob, TMemoryBuffer *message)
{
    if (!message)
        return;
    d->checkSendable(message);
    if (!d->send(message))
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
    d->checkSendable(sendBuf);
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

void KIPCClientChannel::setUnsentBudget(qint64 bytes)
{
    d->unsentBudget = bytes;
}

quint32 KIPCClientChannel::maxFrameSize()
{
    return KFrameReader::DefaultMaxFrameSize;
}

void KIPCClientChannelHooks::processIncomingBytes(KIPCClientChannel *channel, const char *data, qint64 size)
{
    if (!data || size <= 0)
        return;
    try {
        channel->d->reader.append(data, size);
    } catch (const std::exception &) {
        channel->d->setError(QLocalSocket::SocketResourceError, QStringLiteral("no memory for an incoming frame"));
        return;
    }
    channel->d->processFrames();
}

int KIPCClientChannelHooks::outstandingReplies(const KIPCClientChannel *channel)
{
    return int(channel->d->pending.size());
}

void KIPCClientChannelHooks::setFrameSizeLimit(KIPCClientChannel *channel, quint32 bytes)
{
    channel->d->frameLimit = bytes;
    channel->d->reader.setMaxFrameSize(bytes);
}

quint32 KIPCClientChannelHooks::frameSizeLimit(const KIPCClientChannel *channel)
{
    return channel->d->frameLimit;
}

qint64 KIPCClientChannelHooks::unsentBytes(const KIPCClientChannel *channel)
{
    return channel->d->socket ? channel->d->socket->bytesToWrite() : 0;
}

qint64 KIPCClientChannelHooks::socketReadAhead(const KIPCClientChannel *channel)
{
    return channel->d->socket ? channel->d->socket->readBufferSize() : -1;
}

QTimer *KIPCClientChannelHooks::writeStallTimer(const KIPCClientChannel *channel)
{
    return channel->d->stallTimer;
}

void KIPCClientChannelHooks::setExpectedPeerUid(uint uid)
{
    s_expectedPeerUid.store(uid);
}

qintptr KIPCClientChannelHooks::duplicateDescriptor(qintptr fd)
{
    return KIpcClientChannelPlatform::duplicateDescriptor(fd);
}

qint64 KIPCClientChannelHooks::receiveAvailable(qintptr fd, QByteArray *into, qint64 max)
{
    return KIpcClientChannelPlatform::receiveAvailable(fd, into, max);
}

uint KIPCClientChannel::expectedPeerUid()
{
    return s_expectedPeerUid.load();
}
