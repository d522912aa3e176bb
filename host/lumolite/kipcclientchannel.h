// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef LUMOLITE_KIPCCLIENTCHANNEL_H
#define LUMOLITE_KIPCCLIENTCHANNEL_H

#include <lumolite/lumolite_export.h>

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <thrift/async/TAsyncBufferProcessor.h>
#include <thrift/async/TAsyncChannel.h>

#include <memory>
#include <string>

class KChannelNotifyHandler;

/// A Thrift channel over a local socket, carrying messages both ways.
///
/// Every Thrift message travels as one frame: a 4-byte big-endian length, then the message
/// (Thrift's framed transport), so any Thrift implementation can sit at the other end. An
/// incoming call goes to the processor set with setServiceProcessor() and its reply, if any, is
/// framed back; an incoming reply or exception completes the oldest outstanding
/// sendAndRecvMessage(), since a peer answers the calls of one connection in order.
///
/// A peer that closes loses nothing it wrote before: every whole frame it sent is handed on, also
/// when a write of this end found it gone first, and only then does the connection end.
///
/// The peer must run as the same user as this process (checked on the socket's credentials
/// before anything is sent). A frame longer than the maximum message size, one that holds no
/// readable message header, a reply whose completion throws (it could not be read, or memory ran
/// out, also while its frame was read), and a peer that stops taking bytes (an answer to one of
/// its calls that would make more than UnsentBudget wait unsent, or none taken for
/// WriteStallTimeoutMs while bytes wait) all drop the connection: outstanding calls are then
/// never completed, and the disconnection is reported. No exception leaves the channel into the
/// event loop.
///
/// Apart from one frame larger than UnsentBudget, which may wait alone, at most UnsentBudget
/// bytes wait for a peer that does not take them: a call that would make more wait is not sent
/// and throws, and the connection goes on.
///
/// Buffers that one large message made grow are released once it is delivered.
///
/// The channel belongs to the thread that creates it; every notification reaches the handler on
/// that thread, from the event loop, never inside a call made on the channel.
///
/// Plug-ins that speak to the assistant server themselves use it; the library's own connection is
/// one of these. Its header, which includes Thrift's, is installed apart from the others
/// (include/tovihostipc), with the package lumoliteipc (`ToviClient::lumoliteipc`,
/// `pkg-config lumoliteipc`) that adds Thrift.
///
/// \since 1.2
class LUMOLITE_EXPORT KIPCClientChannel : public apache::thrift::async::TAsyncChannel
{
public:
    /// A channel without a connection.
    /// \param handler Told about connection changes; may be null.
    explicit KIPCClientChannel(std::shared_ptr<KChannelNotifyHandler> handler);
    /// Closes the connection, if any; outstanding calls are never completed.
    ~KIPCClientChannel() override;

    /// Serves the calls the peer makes on this channel.
    /// \param processor The processor of incoming calls; without one they are not answered.
    void setServiceProcessor(std::shared_ptr<apache::thrift::async::TAsyncBufferProcessor> processor);

    /// One connection attempt to a named local server (a plain name is resolved as
    /// KIpcEndpoint::socketPath() does). Never blocks: a local connect completes or fails at
    /// once; the outcome is notified later. Does nothing while connected.
    /// \param serverName The server's name (for example KCloudSvrProxy::serverName()) or socket
    ///        path.
    /// \param timeoutMs Unused: a local connect does not wait.
    void connectToServer(const std::wstring &serverName, int timeoutMs);
    /// Takes over a socket that is already connected (a server's accepted connection). The peer
    /// check applies as for connectToServer(). A connection the channel had is dropped first.
    /// \param fd The connected socket; the channel owns it from now on.
    void adoptSocketDescriptor(qintptr fd);
    /// Closes the connection (reported as a disconnection when it could carry messages).
    void disconnectFromServer();

    /// Whether the channel can carry messages now.
    /// \return True while connected to a peer that passed the checks.
    bool good() const override;
    /// Whether an error ended (or kept from being made) the last connection; errorString()
    /// words it.
    /// \return True from such an error until the next connection.
    bool error() const override;
    /// What went wrong.
    /// \return The text of the last error, empty when there was none.
    QString errorString() const;
    /// The user the peer ran as.
    /// \return The uid of the peer of the last connection that reached one (accepted or
    ///         refused), or -1 when it could not be told or no connection has reached a peer yet.
    qint64 peerUid() const;
    /// Whether a call timed out.
    /// \return Always false: a peer that stops answering is found by the write checks above, and
    ///         callers bound their own waiting.
    bool timedOut() const override;

    /// Sends the buffer's bytes as one frame and empties the buffer.
    /// \param cob Runs once the frame is queued for writing; not at all when the channel cannot
    ///        send.
    /// \param message The message; null is ignored. One longer than maxFrameSize() throws
    ///        TTransportException (BAD_ARGS) and is not sent.
    void sendMessage(const VoidCallback &cob, apache::thrift::transport::TMemoryBuffer *message) override;
    /// Waits for the next reply without sending anything.
    /// \param cob Runs when the reply has been put into message.
    /// \param message Receives the reply; null, or a channel that is not good, is ignored.
    void recvMessage(const VoidCallback &cob, apache::thrift::transport::TMemoryBuffer *message) override;
    /// Sends sendBuf as one frame; when the reply arrives, puts it in recvBuf and runs cob. On a
    /// channel that is not good, nothing is sent and cob is dropped without running. A message
    /// longer than the maximum frame size, or one that would make more than UnsentBudget wait for
    /// the peer, is not sent and leaves nothing outstanding: it throws TTransportException
    /// (BAD_ARGS), so that the caller can end its call at once.
    /// \param cob Runs with the reply in recvBuf; never when the connection drops first.
    /// \param sendBuf The call; emptied.
    /// \param recvBuf Receives the reply.
    void sendAndRecvMessage(const VoidCallback &cob, apache::thrift::transport::TMemoryBuffer *sendBuf,
                            apache::thrift::transport::TMemoryBuffer *recvBuf) override;

    /// For servers and test peers: writes bytes exactly as given (no frame added).
    /// \param bytes The bytes; ignored when the channel is not good.
    void writeRawBytes(const QByteArray &bytes);
    /// For servers and test peers: writes one frame around a message of the caller's making.
    /// \param message The message, without its length; ignored when the channel is not good.
    void writeFrame(const QByteArray &message);

    /// Lets up to bytes wait for the peer instead of UnsentBudget (a server that writes a whole
    /// stream at once may want more); applies to frames written from now on.
    /// \param bytes The budget; one frame larger than it may still wait alone.
    void setUnsentBudget(qint64 bytes);

    /// The largest frame accepted (Thrift's default maximum message size).
    /// \return The size in bytes, 100 MiB.
    static quint32 maxFrameSize();

    /// The most bytes that wait for a peer that does not take them, apart from one larger frame
    /// that may wait alone (a single legal request of the largest size still goes): the backlog
    /// of a connection stays bounded whatever the peer does.
    static constexpr qint64 UnsentBudget = 16 * 1024 * 1024;
    /// A peer that takes no byte for this long while bytes wait for it is taken for dead.
    static constexpr int WriteStallTimeoutMs = 30000;

    /// The uid a peer must run as.
    /// \return The effective uid of this process, unless a test says otherwise.
    static uint expectedPeerUid();

    KIPCClientChannel(const KIPCClientChannel &) = delete;
    KIPCClientChannel &operator=(const KIPCClientChannel &) = delete;

private:
    friend class KIPCClientChannelHooks;
    class Private;
    // Owned here rather than by a QObject parent: the channel is a Thrift channel, not a QObject.
    std::unique_ptr<Private> const d;
};

#endif
