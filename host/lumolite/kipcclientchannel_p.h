// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef LUMOLITE_KIPCCLIENTCHANNEL_P_H
#define LUMOLITE_KIPCCLIENTCHANNEL_P_H

// Not API, not installed: the channel's private part, the operating system's side of
// KIPCClientChannel, one implementation per platform (kipcclientchannel_unix.cpp) picked by the
// build, and the hooks of its fuzz targets and tests.

#include "kframereader.h"
#include "kipcclientchannel.h"
#include <lumolite/lumolite_export.h>

#include <QByteArray>
#include <QLocalSocket>
#include <QObject>
#include <QString>

#include <thrift/transport/TBufferTransports.h>

#include <array>
#include <deque>
#include <memory>
#include <vector>

namespace KIpcClientChannelPlatform {

/// The user this process runs as: the one a peer must run as unless a test says otherwise.
uint currentUid();

/// The user the peer of a connected local socket runs as; false when it cannot be told.
bool peerUid(qintptr fd, uint *uid);

/// Connects a new local socket (non-blocking, not inherited by child processes) to path. Returns
/// the descriptor, or -1 with the error a QLocalSocket would report and its wording.
qintptr connectTo(const QByteArray &path, QLocalSocket::LocalSocketError *error, QString *errorText);

void closeDescriptor(qintptr fd);

/// Writes what the kernel takes at once of length bytes to a connected non-blocking socket,
/// raising no signal when the peer is gone. Returns the bytes taken; 0 when none could be (the
/// caller leaves the rest, and any error, to the socket's own writing).
qint64 sendSome(qintptr fd, const char *data, qint64 length);

/// A second descriptor of the same socket (not inherited by child processes), or -1. The socket
/// closes its own descriptor when a write finds the peer gone; through this one the channel still
/// reads what the peer sent before.
qintptr duplicateDescriptor(qintptr fd);

/// Appends to into what the kernel holds for a connected socket, at most max bytes, without
/// waiting: the peer's last bytes. Returns the bytes read; 0 when none could be.
qint64 receiveAvailable(qintptr fd, QByteArray *into, qint64 max);

} // namespace KIpcClientChannelPlatform

class QTimer;

/// The state of one channel and the work on it, on the channel's thread.
class KIPCClientChannel::Private : public QObject
{
public:
    explicit Private(std::shared_ptr<KChannelNotifyHandler> h);
    ~Private() override;

    struct PendingReply {
        VoidCallback cob;
        apache::thrift::transport::TMemoryBuffer *recvBuf;
    };

    enum EndMode {
        PeerGone, ///< the socket is closed already
        Graceful, ///< what was written still goes out
        Abort, ///< a protocol fault: nothing more goes either way
    };

    // Connecting
    void connectTo(const QString &serverName);
    void attach(qintptr fd);
    bool good() const;
    void notifyConnected();
    void notify(void (KChannelNotifyHandler::*fn)());
    void endConnection(EndMode mode);

    // Reading
    void readFrames();
    void setReadAhead(qint64 size);
    bool processFrames();
    void dispatch(const char *data, quint32 size);
    void deliverReply(const char *data, quint32 size);
    void serveCall(const char *data, quint32 size);
    bool frameFollows() const;

    // Writing
    bool send(apache::thrift::transport::TMemoryBuffer *message);
    void checkSendable(apache::thrift::transport::TMemoryBuffer *message) const;
    bool writeFrame(const char *data, quint32 length);
    void writeBytes(const char *data, qint64 length, bool direct);
    void writeGathered();
    bool fitsUnsent(qint64 frameBytes) const;
    qint64 unsentOfLoneFrame() const;

    // Errors
    void setError(QLocalSocket::LocalSocketError code, const QString &text);
    void fail(const char *why);

    // The end of a connection
    void salvage(QLocalSocket *s);
    void peerGone(QLocalSocket *s);
    void handOnSalvaged(quint64 connection);
    void closeLastWords();

    // What the socket reads ahead of the channel at one notification, while no large frame is
    // being assembled. Unbounded, it allocates a new buffer of whatever the kernel holds at every
    // read of a streamed answer; a block of this size is kept from read to read instead. The
    // allocator otherwise merges its free small blocks for each such buffer, which costs in
    // proportion to how fragmented the heap is: with many calls outstanding, every result paid.
    static constexpr qint64 ReadAheadSize = 16 * 1024;
    static constexpr quint32 SmallFrameSize = 4096;

    std::shared_ptr<KChannelNotifyHandler> handler;
    std::shared_ptr<apache::thrift::async::TAsyncBufferProcessor> processor;
    QLocalSocket *socket = nullptr; // child; replaced on every connection
    KFrameReader reader;
    quint32 frameLimit = KFrameReader::DefaultMaxFrameSize;
    QTimer *stallTimer; // child; runs while written bytes wait for the peer
    std::deque<PendingReply> pending;
    quint64 serial = 0; // counts connections; late events of an old one are ignored
    bool live = false; // the current socket carries messages
    // Inside readFrames: replies to pushes are gathered and go out together, once per read, when
    // the last frame read is served (replyNow), or at the read's end.
    bool reading = false;
    bool replyNow = false;
    // Inside serveCall: an error found meanwhile (writing the reply) ends the connection only once
    // the call is served, so that the message it carries is handed on first and the frame it is
    // read from stays where it is until then.
    bool serving = false;
    bool errorDeferred = false;
    QLocalSocket::LocalSocketError deferredCode = QLocalSocket::UnknownSocketError;
    QString deferredText;
    qint64 readAhead = 0; // the socket's read buffer size now; 0 is unbounded
    bool failed = false; // an error was stored since the last connection was made
    QString errorText;
    qint64 lastPeerUid = -1; // the user the peer of the last connection ran as, -1 when unknown
    // What the peer sent before it went and the channel had not read yet, taken off the socket
    // before the socket discards it (a failed write aborts it), handed on before the end.
    QByteArray salvaged;
    bool handingOnLastFrames = false; // the peer is gone; its last frames are still handed on
    qintptr lastWordsFd = -1; // a second descriptor of the socket, to read what it would drop
    // Bytes handed to the socket's own buffer on this connection, and where in that stream the
    // frame that was let wait alone (larger than the budget) ends, and how much of it went there.
    qint64 unsentBudget = UnsentBudget;
    qint64 bufferedTotal = 0;
    qint64 loneFrameEnd = 0;
    qint64 loneFrameBytes = 0;

    /// The two buffers a call of the peer is served in. The same two serve every call (the
    /// processor keeps its protocols for them too) while no reply completion of an earlier call
    /// holds them.
    struct PushBuffers {
        // Observes the frame of the call being served.
        std::shared_ptr<apache::thrift::transport::TMemoryBuffer> in = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
        // Collects its reply.
        std::shared_ptr<apache::thrift::transport::TMemoryBuffer> out = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
        bool held = false;
    };
    /// Marks buffers held for as long as it lives: one is shared by a reply completion and its
    /// copies, and a completion may be dropped without running, so the mark goes with the
    /// completion rather than with its run.
    class PushBuffersHold
    {
    public:
        explicit PushBuffersHold(std::shared_ptr<PushBuffers> b)
            : buffers(std::move(b))
        {
            buffers->held = true;
        }
        ~PushBuffersHold() { buffers->held = false; }
        PushBuffersHold(const PushBuffersHold &) = delete;
        PushBuffersHold &operator=(const PushBuffersHold &) = delete;

    private:
        std::shared_ptr<PushBuffers> buffers;
    };
    std::shared_ptr<PushBuffers> push;

    std::array<char, KFrameReader::HeaderSize + SmallFrameSize> smallFrame;
    // The small frames written while frames are read, framed, in order, waiting to go out
    // together; its memory is kept from read to read.
    std::vector<char> gathered;
};

/// What fuzz targets and tests reach inside a channel.
class LUMOLITE_EXPORT KIPCClientChannelHooks
{
public:
    /// Handles bytes as if they had just been read from the socket: frames are cut, calls
    /// served, replies matched, faults end the connection. Works without a connection too
    /// (replies then go nowhere).
    static void processIncomingBytes(KIPCClientChannel *channel, const char *data, qint64 size);

    /// Replies still awaited.
    static int outstandingReplies(const KIPCClientChannel *channel);

    /// Lowers the largest frame the channel sends or accepts (the backlog bound follows), so
    /// that a test crosses the limits without allocating 100 MB.
    static void setFrameSizeLimit(KIPCClientChannel *channel, quint32 bytes);
    static quint32 frameSizeLimit(const KIPCClientChannel *channel);
    /// Bytes written to the connection that have not left for the peer yet.
    static qint64 unsentBytes(const KIPCClientChannel *channel);
    /// What the socket may read ahead of the channel: bounded while small frames arrive, 0
    /// (unbounded) while a larger frame is received.
    static qint64 socketReadAhead(const KIPCClientChannel *channel);
    /// The single-shot timer armed while bytes wait for the peer; it ends the connection.
    static QTimer *writeStallTimer(const KIPCClientChannel *channel);

    /// Changes the uid a peer must run as, for connections made after the call.
    static void setExpectedPeerUid(uint uid);

    /// What a channel does with a connection's second descriptor once its socket has dropped
    /// the first: read without waiting what the peer left (KIpcClientChannelPlatform's own).
    static qintptr duplicateDescriptor(qintptr fd);
    static qint64 receiveAvailable(qintptr fd, QByteArray *into, qint64 max);
};

#endif
