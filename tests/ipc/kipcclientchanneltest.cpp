// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// The host channel against a peer played by the test: framing, matching replies to calls,
// serving calls, and every fault that must drop the connection instead of being guessed at.

#include "ToviServices.h"

#include "allocationfailure.h"
#include "socketpairpeer.h"
#include "tovitestmain.h"

#include <lumolite/kchannelnotifyhandler.h>
#include <lumolite/kcompactprotocolfactory.h>
#include <lumolite/kframereader.h>
#include <lumolite/kipcclientchannel.h>
#include <lumolite/kipcclientchannel_p.h>

#include <QDir>
#include <QLocalSocket>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <thrift/async/TAsyncProtocolProcessor.h>
#include <thrift/protocol/TProtocolException.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TTransportException.h>

#include <malloc.h>

#ifdef Q_OS_WIN
#include <lumolite/kipcendpoint.h>

#include <windows.h>
#else
#include <fcntl.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using apache::thrift::transport::TMemoryBuffer;
using apache::thrift::transport::TTransportException;
using namespace lumo::toviipc;

namespace {

/// The user this test runs as, in the numbers the channel gives peers.
qint64 ownUid()
{
#ifdef Q_OS_WIN
    return qint64(KIpcEndpoint::currentUid());
#else
    return qint64(::geteuid());
#endif
}

/// A second handle of a connection's end, which keeps it open after the first is closed.
qintptr duplicateEnd(qintptr end)
{
#ifdef Q_OS_WIN
    HANDLE copy = nullptr;
    DuplicateHandle(GetCurrentProcess(), reinterpret_cast<HANDLE>(end), GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS);
    return reinterpret_cast<qintptr>(copy);
#else
    return ::dup(int(end));
#endif
}

void closeEnd(qintptr end)
{
#ifdef Q_OS_WIN
    CloseHandle(reinterpret_cast<HANDLE>(end));
#else
    ::close(int(end));
#endif
}

class RecordingHandler : public KChannelNotifyHandler
{
public:
    void onConnected() override { ++connected; }
    void onDisConnected() override { ++disconnected; }
    void onError(unsigned int code) override { errors.append(code); }
    int connected = 0;
    int disconnected = 0;
    QList<unsigned int> errors;
};

QByteArray frame(const QByteArray &message)
{
    return KFrameReader::frame(message.constData(), quint32(message.size()));
}

QByteArray bytesOf(TMemoryBuffer &buffer)
{
    uint8_t *data = nullptr;
    uint32_t size = 0;
    buffer.getBuffer(&data, &size);
    return QByteArray(reinterpret_cast<const char *>(data), int(size));
}

/// A copilotIpcCall reply message; without resultMap when broken, padded with a filler entry.
QByteArray replyMessage(int state, bool broken = false, int filler = 0)
{
    using namespace apache::thrift::protocol;
    auto buffer = std::make_shared<TMemoryBuffer>();
    TCompactProtocolT<TMemoryBuffer> out(buffer);
    out.writeMessageBegin("copilotIpcCall", T_REPLY, 0);
    out.writeStructBegin("r");
    out.writeFieldBegin("success", T_STRUCT, 0);
    out.writeStructBegin("CopilotIpcResult");
    if (!broken) {
        out.writeFieldBegin("state", T_I32, 1);
        out.writeI32(state);
        out.writeFieldEnd();
    }
    out.writeFieldBegin("resultMap", T_MAP, 2);
    out.writeMapBegin(T_STRING, T_STRING, filler > 0 ? 1 : 0);
    if (filler > 0) {
        out.writeString(std::string("filler"));
        out.writeString(std::string(size_t(filler), 'f'));
    }
    out.writeMapEnd();
    out.writeFieldEnd();
    out.writeFieldStop();
    out.writeStructEnd();
    out.writeFieldEnd();
    out.writeFieldStop();
    out.writeStructEnd();
    return bytesOf(*buffer);
}

QByteArray newChatMsgCall(const std::string &taskId, const char *method = "newChatMsg")
{
    using namespace apache::thrift::protocol;
    auto buffer = std::make_shared<TMemoryBuffer>();
    TCompactProtocolT<TMemoryBuffer> out(buffer);
    out.writeMessageBegin(method, T_CALL, 3);
    CopilotIpcArg arg;
    arg.action = "push";
    arg.argMap = {{"taskId", taskId}};
    ToviServices_newChatMsg_pargs args;
    args.arg = &arg;
    args.write(&out);
    out.writeMessageEnd();
    return bytesOf(*buffer);
}

/// Answers pushes with their task identifier as state length (so the test can tell them apart).
class EchoService : public ToviServicesCobSvIf
{
public:
    void newChatMsg(std::function<void(const CopilotIpcResult &)> cob, const CopilotIpcArg &arg) override
    {
        if (arg.argMap.count("taskId") && arg.argMap.at("taskId") == "no memory")
            throw std::bad_alloc();
        received.append(QString::fromStdString(arg.argMap.count("taskId") ? arg.argMap.at("taskId") : std::string()));
        CopilotIpcResult r;
        r.state = int(received.size());
        cob(r);
        if (afterAnswer)
            afterAnswer();
    }
    void copilotIpcCall(std::function<void(const CopilotIpcResult &)>, const CopilotIpcArg &) override { }
    QStringList received;
    std::function<void()> afterAnswer; // runs inside the call, once it is answered
};

/// Answers pushes at once with their number as state, except "later": that one is answered
/// only when the test says so, after the pushes that follow it.
class DeferringService : public ToviServicesCobSvIf
{
public:
    void newChatMsg(std::function<void(const CopilotIpcResult &)> cob, const CopilotIpcArg &arg) override
    {
        const std::string id = arg.argMap.count("taskId") ? arg.argMap.at("taskId") : std::string();
        received.append(QString::fromStdString(id));
        CopilotIpcResult r;
        r.state = int(received.size());
        if (id == "later") {
            deferred = std::move(cob);
            return;
        }
        cob(r);
    }
    void copilotIpcCall(std::function<void(const CopilotIpcResult &)>, const CopilotIpcArg &) override { }
    QStringList received;
    std::function<void(const CopilotIpcResult &)> deferred;
};

/// The state a newChatMsg reply carries; -1 when it is not a well-formed reply.
int replyState(const QByteArray &reply)
{
    using namespace apache::thrift::protocol;
    auto buffer = std::make_shared<TMemoryBuffer>(reinterpret_cast<uint8_t *>(const_cast<char *>(reply.constData())),
                                                  uint32_t(reply.size()), TMemoryBuffer::OBSERVE);
    TCompactProtocolT<TMemoryBuffer> in(buffer);
    try {
        std::string name;
        TMessageType type;
        int32_t seqid = 0;
        in.readMessageBegin(name, type, seqid);
        if (name != "newChatMsg" || type != T_REPLY || seqid != 3)
            return -1;
        CopilotIpcResult result;
        ToviServices_newChatMsg_presult r;
        r.success = &result;
        r.read(&in);
        in.readMessageEnd();
        return r.__isset.success ? result.state : -1;
    } catch (const std::exception &) {
        return -1;
    }
}

struct Fixture {
    Fixture()
        : handler(std::make_shared<RecordingHandler>())
        , channel(std::make_shared<KIPCClientChannel>(handler))
        , service(std::make_shared<EchoService>())
    {
        auto factory = std::make_shared<KCompactProtocolFactory>();
        channel->setServiceProcessor(std::make_shared<apache::thrift::async::TAsyncProtocolProcessor>(
            std::make_shared<ToviServicesAsyncProcessor>(service), factory));
        channel->adoptSocketDescriptor(peer.channelFd);
    }
    /// Sends a call (a message header, padded to size bytes) and records its reply in order.
    void call(QList<QByteArray> *replies, int size = 6)
    {
        auto out = std::make_shared<TMemoryBuffer>();
        auto in = std::make_shared<TMemoryBuffer>();
        const QByteArray message = QByteArray("\x82\x21\x00\x01x\x00", 6).leftJustified(size, 'p');
        out->write(reinterpret_cast<const uint8_t *>(message.constData()), uint32_t(message.size()));
        buffers.push_back(out);
        buffers.push_back(in);
        channel->sendAndRecvMessage([replies, in]() { replies->append(bytesOf(*in)); }, out.get(), in.get());
    }
    /// Once connected, a call that the peer has read and not answered yet.
    bool callThePeerHolds(QList<QByteArray> *replies)
    {
        if (!QTest::qWaitFor([this] { return handler->connected == 1; }))
            return false;
        call(replies);
        QByteArray sent;
        return peer.readFrame(&sent);
    }
    /// Writes frames the peer never reads until bytes wait in the channel.
    bool stall()
    {
        const QByteArray filler(64 * 1024, 'f');
        for (int i = 0; i < 256 && KIPCClientChannelHooks::unsentBytes(channel.get()) == 0; ++i) {
            channel->writeFrame(filler);
            QCoreApplication::processEvents();
        }
        return KIPCClientChannelHooks::unsentBytes(channel.get()) > 0;
    }
    SocketPairPeer peer;
    std::shared_ptr<RecordingHandler> handler;
    std::shared_ptr<KIPCClientChannel> channel;
    std::shared_ptr<EchoService> service;
    std::vector<std::shared_ptr<TMemoryBuffer>> buffers;
};

} // namespace

class KIPCClientChannelTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void connectionNotifiedFromTheEventLoop();
    void repliesCompleteTheOldestCall();
    void callLeavesBeforeTheEventLoopRuns();
    void framesLeaveWholeAndInOrderWhenTheKernelTakesPart();
    void socketReadsAheadInBoundedBlocksExceptForALargeFrame();
    void callsAreServedAndAnswered();
    void answersOfABatchLeaveTogetherWithTheLast();
    void answersOfABatchEndingInAReplyLeaveAtTheReadsEnd();
    void replyThatFailsEndsTheConnectionAfterTheCall_data();
    void replyThatFailsEndsTheConnectionAfterTheCall();
    void undeclaredMethodAnsweredWithException();
    void faultsDropTheConnection_data();
    void faultsDropTheConnection();
    void unreadableCallLeavesTheConnectionUp();
    void callLeftUnansweredDropsTheConnection();
    void failedRepliesDoNotExhaustTheReadBudget();
    void peerOfAnotherUidRefused();
    void serverOfAnotherUserRefused();
    void absentServerIsAnError();
    void everyErrorIsStoredWordedAndNotified_data();
    void everyErrorIsStoredWordedAndNotified();
    void peerClosingDropsOutstandingCalls();
    void lastWordsReadThroughASecondDescriptor_data();
    void lastWordsReadThroughASecondDescriptor();
    void everythingWrittenBeforeACloseIsHandedOn_data();
    void everythingWrittenBeforeACloseIsHandedOn();
    void destroyedChannelRunsNoCompletion();
    void oversizedMessageIsNotQueued();
    void failedCompletionDropsTheConnection_data();
    void failedCompletionDropsTheConnection();
    void unsentBacklogIsBounded();
    void largeFrameWaitsAlone();
    void peerTakingNoByteFor30sIsDropped();
    void stallTimerArmedWhenNothingCanLeave();
    void stallTimerRestartsWhileThePeerTakesBytes();
    void largeMessagesReleaseTheirBuffers();
    void pushesReadRightWhileAReplyIsPending();
    void noMemoryForAFrameDropsTheConnection();
    void bytesFedDirectly();
    void arbitraryBytesNeverCrash();
};

void KIPCClientChannelTest::connectionNotifiedFromTheEventLoop()
{
    Fixture f;
    QVERIFY(f.channel->good());
    QCOMPARE(f.handler->connected, 0);
    QTRY_COMPARE(f.handler->connected, 1);
    QCOMPARE(f.handler->errors, QList<unsigned int>());
}

void KIPCClientChannelTest::repliesCompleteTheOldestCall()
{
    Fixture f;
    QList<QByteArray> replies;
    f.call(&replies);
    f.call(&replies);
    QCOMPARE(KIPCClientChannelHooks::outstandingReplies(f.channel.get()), 2);
    QByteArray sent;
    QVERIFY(f.peer.readFrame(&sent));
    QCOMPARE(sent, QByteArray("\x82\x21\x00\x01x\x00", 6));
    const QByteArray first = replyMessage(1);
    const QByteArray second = replyMessage(2);
    // The second reply arrives a byte at a time.
    QVERIFY(f.peer.write(frame(first)));
    for (char byte : frame(second)) {
        QVERIFY(f.peer.write(QByteArray(1, byte)));
        QCoreApplication::processEvents();
    }
    QTRY_COMPARE(replies.size(), 2);
    QCOMPARE(replies.at(0), first);
    QCOMPARE(replies.at(1), second);
    QCOMPARE(KIPCClientChannelHooks::outstandingReplies(f.channel.get()), 0);
    QVERIFY(f.channel->good());
}

void KIPCClientChannelTest::callLeavesBeforeTheEventLoopRuns()
{
    Fixture f;
    QList<QByteArray> replies;
    f.call(&replies);
    // Written through to the peer within the call: its answer waits for nothing else, not for
    // the next turn of the event loop.
    QCOMPARE(f.peer.drain().toHex(), frame(QByteArray("\x82\x21\x00\x01x\x00", 6)).toHex());
}

void KIPCClientChannelTest::framesLeaveWholeAndInOrderWhenTheKernelTakesPart()
{
    // The peer reads nothing while three frames are written: the kernel takes the first and
    // part of the second, the rest of the second and the third must wait, behind it, in order.
    Fixture f;
    QTRY_COMPARE(f.handler->connected, 1);
    QByteArray large(4 * 1024 * 1024, Qt::Uninitialized);
    for (int i = 0; i < large.size(); ++i)
        large[i] = char(i * 7 + i / 4096);
    const QList<QByteArray> frames{QByteArray("first"), large, QByteArray("third")};
    for (const QByteArray &message : frames)
        f.channel->writeFrame(message);
    QVERIFY(KIPCClientChannelHooks::unsentBytes(f.channel.get()) > 0);
    // The peer takes what the kernel holds, and the kernel has room again before the channel's
    // socket writes out what waits: a fourth frame still goes behind it.
    const QByteArray early = f.peer.drain();
    QVERIFY(!early.isEmpty());
    f.peer.reader.append(early.constData(), early.size());
    f.channel->writeFrame(QByteArray("fourth, after bytes waited"));
    for (const QByteArray &expected : frames + QList<QByteArray>{QByteArray("fourth, after bytes waited")}) {
        QByteArray got;
        QVERIFY(f.peer.readFrame(&got));
        QCOMPARE(got.size(), expected.size());
        QVERIFY(got == expected);
    }
    QTRY_COMPARE(KIPCClientChannelHooks::unsentBytes(f.channel.get()), qint64(0));
    QVERIFY(f.channel->good());
}

void KIPCClientChannelTest::socketReadsAheadInBoundedBlocksExceptForALargeFrame()
{
    // A stream of small pieces is read in blocks of 16 KiB that the socket keeps from read to
    // read; a frame larger than that is read as the kernel delivers it, and afterwards the
    // bound is back.
    Fixture f;
    QTRY_COMPARE(f.handler->connected, 1);
    QCOMPARE(KIPCClientChannelHooks::socketReadAhead(f.channel.get()), qint64(16 * 1024));
    QList<QByteArray> replies;
    f.call(&replies);
    QByteArray sent;
    QVERIFY(f.peer.readFrame(&sent));
    const QByteArray reply = replyMessage(1);
    // The reply, padded far beyond the bound, arrives in pieces: while it is incomplete the
    // socket reads without a bound.
    const QByteArray large = frame(reply + QByteArray(300 * 1024, '\0'));
    QVERIFY(f.peer.write(large.left(64 * 1024)));
    QTRY_COMPARE(KIPCClientChannelHooks::socketReadAhead(f.channel.get()), qint64(0));
    QVERIFY(f.peer.write(large.mid(64 * 1024)));
    QTRY_COMPARE(replies.size(), 1);
    QCOMPARE(KIPCClientChannelHooks::socketReadAhead(f.channel.get()), qint64(16 * 1024));
    QVERIFY(f.channel->good());
}

void KIPCClientChannelTest::callsAreServedAndAnswered()
{
    Fixture f;
    QVERIFY(f.peer.write(frame(newChatMsgCall("t1")) + frame(newChatMsgCall("t2"))));
    QByteArray reply;
    QVERIFY(f.peer.readFrame(&reply));
    QCOMPARE(f.service->received, (QStringList{QStringLiteral("t1"), QStringLiteral("t2")}));
    // 0x41: a reply; the request's sequence id (3) comes back.
    QCOMPARE(reply.left(3).toHex(), QByteArray("824103"));
    QVERIFY(reply.contains("newChatMsg"));
    QVERIFY(f.peer.readFrame(&reply));
    QVERIFY(f.channel->good());
}

void KIPCClientChannelTest::answersOfABatchLeaveTogetherWithTheLast()
{
#ifdef Q_OS_WIN
    QSKIP("POSIX only: Qt's Unix socket holds what is written until the event loop runs; on Windows each write to a pipe starts at "
          "once");
#endif
    // Calls read together are answered together, with the last of them: one write for the batch,
    // made as soon as nothing more is there to read, so that the peer may send on while the last
    // message is handled.
    Fixture f;
    QTRY_COMPARE(f.handler->connected, 1);
    QList<int> framesSeenByThePeer;
    QList<int> answers;
    KFrameReader seen;
    f.service->afterAnswer = [&] {
        const QByteArray bytes = f.peer.drain();
        seen.append(bytes.constData(), bytes.size());
        int frames = 0;
        while (seen.next() == KFrameReader::FrameReady) {
            answers.append(replyState(QByteArray(seen.frameData(), int(seen.frameSize()))));
            ++frames;
        }
        framesSeenByThePeer.append(frames);
    };
    QVERIFY(f.peer.write(frame(newChatMsgCall("t1")) + frame(newChatMsgCall("t2")) + frame(newChatMsgCall("t3"))));
    QTRY_COMPARE(f.service->received.size(), 3);
    QCOMPARE(framesSeenByThePeer, (QList<int>{0, 0, 3}));
    // The three answers, in order.
    QCOMPARE(answers, (QList<int>{1, 2, 3}));
    QVERIFY(f.channel->good());
}

void KIPCClientChannelTest::replyThatFailsEndsTheConnectionAfterTheCall_data()
{
    QTest::addColumn<bool>("peerGone");
    QTest::addRow("the peer is gone") << true;
    QTest::addRow("the peer takes no bytes") << false;
}

// The reply to a pushed message, written while the message is served, fails: the peer closed
// before the channel read its message, or it takes no bytes and the reply would exceed the unsent
// budget. The connection ends only once the call is served (what it carries is handed on first,
// from a frame that is still there), with the outstanding call kept until then.
void KIPCClientChannelTest::replyThatFailsEndsTheConnectionAfterTheCall()
{
    QFETCH(bool, peerGone);
#ifdef Q_OS_WIN
    if (peerGone)
        QSKIP("POSIX only: a write to a pipe whose other end is closed fails later, from the event loop");
#endif
    Fixture f;
    QList<QByteArray> replies;
    QVERIFY(f.callThePeerHolds(&replies));
    if (!peerGone) {
        QVERIFY(f.stall());
        f.channel->setUnsentBudget(1);
    }
    QList<int> outstandingWhenAnswered;
    f.service->afterAnswer = [&] { outstandingWhenAnswered.append(KIPCClientChannelHooks::outstandingReplies(f.channel.get())); };
    QVERIFY(f.peer.write(frame(newChatMsgCall("t1"))));
    if (peerGone)
        f.peer.close();
    QTRY_COMPARE(f.handler->disconnected, 1);
    QCOMPARE(f.service->received, QStringList{QStringLiteral("t1")});
    QCOMPARE(outstandingWhenAnswered, QList<int>{1});
    QCOMPARE(KIPCClientChannelHooks::outstandingReplies(f.channel.get()), 0);
    QVERIFY(replies.isEmpty());
    QCOMPARE(f.handler->errors.size(), peerGone ? 0 : 1);
}

// The last frame of a read is a reply to one of this end's calls: the answers to the pushes before
// it leave once the read is handled, and nothing else is needed for them to go.
void KIPCClientChannelTest::answersOfABatchEndingInAReplyLeaveAtTheReadsEnd()
{
    Fixture f;
    QList<QByteArray> replies;
    QVERIFY(f.callThePeerHolds(&replies));
    QVERIFY(f.peer.write(frame(newChatMsgCall("t1")) + frame(newChatMsgCall("t2")) + frame(replyMessage(0))));
    QTRY_COMPARE(replies.size(), 1);
    QCOMPARE(f.service->received, (QStringList{QStringLiteral("t1"), QStringLiteral("t2")}));
    QList<int> answers;
    for (int i = 0; i < 2; ++i) {
        QByteArray answer;
        QVERIFY(f.peer.readFrame(&answer));
        answers.append(replyState(answer));
    }
    QCOMPARE(answers, (QList<int>{1, 2}));
    QVERIFY(f.channel->good());
}

void KIPCClientChannelTest::undeclaredMethodAnsweredWithException()
{
    Fixture f;
    QVERIFY(f.peer.write(frame(newChatMsgCall("t1", "noSuchMethod"))));
    QByteArray reply;
    QVERIFY(f.peer.readFrame(&reply));
    QCOMPARE(reply.left(3).toHex(), QByteArray("826103")); // exception (3) << 5 | 1
    QVERIFY2(reply.contains("Invalid method name: 'noSuchMethod'"), reply.constData());
    QVERIFY(f.service->received.isEmpty());
}

void KIPCClientChannelTest::faultsDropTheConnection_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("delivered");
    QTest::addRow("oversized length") << (QByteArray::fromHex("7ffffff0") + QByteArray(32, 'x')) << 0;
    QTest::addRow("one above the maximum") << QByteArray::fromHex("06400001") << 0;
    QTest::addRow("garbage frame") << frame("this is not thrift") << 0;
    QTest::addRow("empty frame") << frame(QByteArray()) << 0;
    QTest::addRow("wrong protocol version") << frame(QByteArray::fromHex("82420000")) << 0;
    QTest::addRow("garbage after a reply") << (frame(replyMessage(0)) + frame("junk")) << 1;
    QTest::addRow("more replies than calls") << (frame(replyMessage(0)) + frame(replyMessage(0)) + frame(replyMessage(0))) << 2;
}

void KIPCClientChannelTest::faultsDropTheConnection()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, delivered);
    Fixture f;
    QTRY_COMPARE(f.handler->connected, 1);
    QList<QByteArray> replies;
    f.call(&replies);
    f.call(&replies);
    QVERIFY(f.peer.write(bytes));
    QTRY_COMPARE(f.handler->disconnected, 1);
    QVERIFY(!f.channel->good());
    QVERIFY(f.channel->error());
    // A call the fault left outstanding is never completed (the client fails it).
    QCOMPARE(replies.size(), delivered);
    QCOMPARE(KIPCClientChannelHooks::outstandingReplies(f.channel.get()), 0);
    QTRY_VERIFY((f.peer.drain(), f.peer.eof));
    QCOMPARE(f.handler->disconnected, 1);
}

void KIPCClientChannelTest::unreadableCallLeavesTheConnectionUp()
{
    Fixture f;
    // A call header followed by nonsense: the processor cannot read it and sends nothing.
    QVERIFY(
        f.peer.write(frame(QByteArray::fromHex("822103") + QByteArray::fromHex("0a") + "newChatMsg" + QByteArray::fromHex("ffffffff"))));
    QVERIFY(f.peer.write(frame(newChatMsgCall("after"))));
    QByteArray reply;
    QVERIFY(f.peer.readFrame(&reply));
    QCOMPARE(f.service->received, QStringList{QStringLiteral("after")});
    QVERIFY(f.channel->good());
    QCOMPARE(f.handler->disconnected, 0);
}

void KIPCClientChannelTest::callLeftUnansweredDropsTheConnection()
{
    // The service runs out of memory on a push: it is never answered, its message is lost.
    Fixture f;
    QTRY_COMPARE(f.handler->connected, 1);
    QList<QByteArray> replies;
    f.call(&replies);
    QVERIFY(f.peer.write(frame(newChatMsgCall("no memory")) + frame(newChatMsgCall("after"))));
    QTRY_COMPARE(f.handler->disconnected, 1);
    QVERIFY(f.service->received.isEmpty());
    QVERIFY(!f.channel->good());
    QVERIFY(f.channel->error());
    QCOMPARE(KIPCClientChannelHooks::outstandingReplies(f.channel.get()), 0);
}

void KIPCClientChannelTest::failedRepliesDoNotExhaustTheReadBudget()
{
    // Thrift's read budget is 100 MB per message unless a read ends properly. Replies that fail
    // to decode never end theirs: 1700 of 64 KiB are more than the budget.
    Fixture f;
    auto factory = std::make_shared<KCompactProtocolFactory>();
    auto client = std::make_shared<ToviServicesCobClient>(f.channel, factory.get());
    const int broken = 1700;
    int failures = 0;
    int delivered = 0;
    int lastState = -1;
    for (int i = 0; i <= broken; ++i) {
        CopilotIpcArg arg;
        client->copilotIpcCall(
            [&](ToviServicesCobClient *c) {
                try {
                    CopilotIpcResult r;
                    c->recv_copilotIpcCall(r);
                    ++delivered;
                    lastState = r.state;
                } catch (const std::exception &) {
                    ++failures;
                }
            },
            arg);
    }
    const QByteArray bad = frame(replyMessage(0, true, 64 * 1024));
    QByteArray chunk;
    for (int i = 0; i < 50; ++i)
        chunk += bad;
    for (int sent = 0; sent < broken; sent += 50)
        QVERIFY(f.peer.write(sent + 50 <= broken ? chunk : bad.repeated(broken - sent)));
    QVERIFY(f.peer.write(frame(replyMessage(7))));
    QTRY_COMPARE_WITH_TIMEOUT(failures + delivered, broken + 1, 20000);
    QCOMPARE(failures, broken);
    QCOMPARE(delivered, 1);
    QCOMPARE(lastState, 7);
    QVERIFY(f.channel->good());
}

void KIPCClientChannelTest::peerOfAnotherUidRefused()
{
    auto handler = std::make_shared<RecordingHandler>();
    auto channel = std::make_shared<KIPCClientChannel>(handler);
    SocketPairPeer peer;
    const uint own = KIPCClientChannel::expectedPeerUid();
    KIPCClientChannelHooks::setExpectedPeerUid(own + 1);
    channel->adoptSocketDescriptor(peer.channelFd);
    KIPCClientChannelHooks::setExpectedPeerUid(own);
    QVERIFY(!channel->good());
    auto out = std::make_shared<TMemoryBuffer>();
    auto in = std::make_shared<TMemoryBuffer>();
    out->write(reinterpret_cast<const uint8_t *>("request"), 7);
    bool ran = false;
    channel->sendAndRecvMessage([&ran]() { ran = true; }, out.get(), in.get());
    QTRY_COMPARE(handler->errors, QList<unsigned int>{unsigned(QLocalSocket::SocketAccessError)});
    // The refused peer is named by the user it runs as (the trace records it).
    QCOMPARE(channel->peerUid(), ownUid());
    // Nothing was sent: the refused socket is closed unused.
    QTRY_VERIFY(peer.drain().isEmpty() && peer.eof);
    QCOMPARE(handler->connected, 0);
    QCOMPARE(handler->disconnected, 0);
    QVERIFY(!ran);
}

void KIPCClientChannelTest::serverOfAnotherUserRefused()
{
#ifdef Q_OS_WIN
    QSKIP("POSIX only: runs the listener as user nobody through setuid; a Windows counterpart needs a second account");
#else
    if (::geteuid() != 0)
        QSKIP("needs root to run a listener as another user");
    const passwd *nobody = ::getpwnam("nobody");
    if (!nobody)
        QSKIP("no user nobody");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QFile::setPermissions(dir.path(),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                      QFileDevice::WriteOther | QFileDevice::ExeOther));
    const QByteArray path = QFile::encodeName(QDir(dir.path()).filePath(QStringLiteral("other")));
    int ready[2];
    int report[2];
    QVERIFY(::pipe(ready) == 0 && ::pipe(report) == 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // The other user's server: listens, then counts what a client sends it.
        if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)
            ::_exit(2);
        const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        ::strncpy(addr.sun_path, path.constData(), sizeof(addr.sun_path) - 1);
        if (::bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0 || ::listen(s, 4) != 0)
            ::_exit(3);
        (void)!::write(ready[1], "r", 1);
        const int c = ::accept(s, nullptr, nullptr);
        long total = 0;
        char buf[256];
        ssize_t n;
        while ((n = ::read(c, buf, sizeof(buf))) > 0)
            total += n;
        const QByteArray text = QByteArray::number(qlonglong(total));
        (void)!::write(report[1], text.constData(), size_t(text.size()));
        ::_exit(0);
    }
    QVERIFY(child > 0);
    ::close(ready[1]);
    ::close(report[1]);
    char r = 0;
    QCOMPARE(::read(ready[0], &r, 1), ssize_t(1));

    auto handler = std::make_shared<RecordingHandler>();
    {
        auto channel = std::make_shared<KIPCClientChannel>(handler);
        channel->connectToServer(QString::fromLocal8Bit(path).toStdWString(), 0);
        QVERIFY(!channel->good());
        QTRY_COMPARE(handler->errors, QList<unsigned int>{unsigned(QLocalSocket::SocketAccessError)});
    }
    char buf[32] = {};
    const ssize_t n = ::read(report[0], buf, sizeof(buf) - 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    ::close(report[0]);
    QCOMPARE(QByteArray(buf, int(qMax<ssize_t>(n, 0))), QByteArray("0"));
    QCOMPARE(handler->connected, 0);
#endif
}

void KIPCClientChannelTest::absentServerIsAnError()
{
    QTemporaryDir dir;
    auto handler = std::make_shared<RecordingHandler>();
    auto channel = std::make_shared<KIPCClientChannel>(handler);
    channel->connectToServer(QDir(dir.path()).filePath(QStringLiteral("nobody-here")).toStdWString(), 0);
    QVERIFY(!channel->good());
    QTRY_COMPARE(handler->errors, QList<unsigned int>{unsigned(QLocalSocket::ServerNotFoundError)});
    QCOMPARE(handler->disconnected, 0);
}

void KIPCClientChannelTest::everyErrorIsStoredWordedAndNotified_data()
{
    QTest::addColumn<QString>("cause");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("wording");
    QTest::addRow("no server") << QStringLiteral("absent") << int(QLocalSocket::ServerNotFoundError) << QStringLiteral("nobody-here");
    QTest::addRow("peer of another uid") << QStringLiteral("uid") << int(QLocalSocket::SocketAccessError) << QStringLiteral("uid");
    QTest::addRow("protocol fault") << QStringLiteral("fault") << int(QLocalSocket::UnknownSocketError)
                                    << QStringLiteral("maximum message size");
}

void KIPCClientChannelTest::everyErrorIsStoredWordedAndNotified()
{
    QFETCH(QString, cause);
    QFETCH(int, code);
    QFETCH(QString, wording);
    QTemporaryDir dir;
    Fixture f;
    QTRY_COMPARE(f.handler->connected, 1);
    QVERIFY(!f.channel->error());
    QVERIFY(f.channel->errorString().isEmpty());
    if (cause == QLatin1String("fault")) {
        QVERIFY(f.peer.write(QByteArray::fromHex("7ffffff0")));
    } else {
        f.channel->disconnectFromServer();
        QTRY_COMPARE(f.handler->disconnected, 1);
        if (cause == QLatin1String("absent")) {
            f.channel->connectToServer(QDir(dir.path()).filePath(QStringLiteral("nobody-here")).toStdWString(), 0);
        } else {
            SocketPairPeer other;
            const uint own = KIPCClientChannel::expectedPeerUid();
            KIPCClientChannelHooks::setExpectedPeerUid(own + 1);
            f.channel->adoptSocketDescriptor(other.channelFd);
            KIPCClientChannelHooks::setExpectedPeerUid(own);
        }
    }
    // Heard once, with its code; stored with words that name the cause; the connection is over.
    QTRY_COMPARE(f.handler->errors, QList<unsigned int>{unsigned(code)});
    QVERIFY(f.channel->error());
    QVERIFY2(f.channel->errorString().contains(wording), qPrintable(f.channel->errorString()));
    QTRY_COMPARE(f.handler->disconnected, 1);
    QVERIFY(!f.channel->good());

    // The next connection clears it.
    SocketPairPeer next;
    f.channel->adoptSocketDescriptor(next.channelFd);
    QTRY_COMPARE(f.handler->connected, 2);
    QVERIFY(!f.channel->error());
    QVERIFY(f.channel->errorString().isEmpty());
}

void KIPCClientChannelTest::peerClosingDropsOutstandingCalls()
{
    Fixture f;
    QList<QByteArray> replies;
    f.call(&replies);
    // A last reply written just before the close still arrives.
    QVERIFY(f.peer.write(frame(replyMessage(4))));
    f.call(&replies);
    f.peer.close();
    QTRY_COMPARE(f.handler->disconnected, 1);
    QCOMPARE(replies.size(), 1);
    QCOMPARE(KIPCClientChannelHooks::outstandingReplies(f.channel.get()), 0);
    QVERIFY(!f.channel->good());
}

void KIPCClientChannelTest::lastWordsReadThroughASecondDescriptor_data()
{
    QTest::addColumn<int>("waiting");
    QTest::addColumn<bool>("peerClosed");
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("read");
    QTest::addRow("peer closed, 50000 B waiting") << 50000 << true << 1000000 << 50000;
    QTest::addRow("peer still there, 50000 B waiting") << 50000 << false << 1000000 << 50000;
    QTest::addRow("peer still there, nothing waiting") << 0 << false << 1000000 << 0;
    QTest::addRow("peer closed, nothing waiting") << 0 << true << 1000000 << 0;
    QTest::addRow("more waiting than asked for") << 50000 << true << 1000 << 1000;
}

// The second descriptor a channel keeps of its connection: once the socket has dropped its own,
// what the peer sent before is read through it, in order, no more than asked for, and without
// waiting for more.
void KIPCClientChannelTest::lastWordsReadThroughASecondDescriptor()
{
    QFETCH(int, waiting);
    QFETCH(bool, peerClosed);
    QFETCH(int, asked);
    QFETCH(int, read);
    SocketPairPeer peer;
    const qintptr second = KIPCClientChannelHooks::duplicateDescriptor(peer.channelFd);
    QVERIFY(second != -1);
    closeEnd(peer.channelFd);
    QByteArray words;
    for (int i = 0; words.size() < waiting; ++i)
        words += QByteArray::number(i) + ' ';
    words.truncate(waiting);
    QVERIFY(peer.write(words));
    if (peerClosed)
        peer.close();
    QByteArray got("kept");
    QCOMPARE(KIPCClientChannelHooks::receiveAvailable(second, &got, asked), qint64(read));
    QCOMPARE(got, QByteArray("kept") + words.left(read));
    closeEnd(second);
}

void KIPCClientChannelTest::everythingWrittenBeforeACloseIsHandedOn_data()
{
    QTest::addColumn<int>("pushes");
    QTest::addColumn<int>("pushBytes");
    QTest::addColumn<bool>("readWhileWritten");
    QTest::addRow("1000 pushes of 300 B") << 1000 << 300 << true;
    QTest::addRow("5000 pushes of 300 B") << 5000 << 300 << true;
    QTest::addRow("300 pushes of 64 KiB") << 300 << 64 * 1024 << true;
    // All of it waits in the connection's buffer when the peer closes, more than the channel
    // reads ahead: the first answers find the peer gone while most of its words are unread.
    QTest::addRow("150 pushes of 300 B, closed before any is read") << 150 << 300 << false;
}

// A peer answers a call, pushes a stream and its final piece at once, and closes. The answers to
// its pushes then find it gone; that must not cost a byte of what it wrote before: every frame is
// handed on, in order, and only then does the connection end, with no call left.
void KIPCClientChannelTest::everythingWrittenBeforeACloseIsHandedOn()
{
    QFETCH(int, pushes);
    QFETCH(int, pushBytes);
    QFETCH(bool, readWhileWritten);
    Fixture f;
    QTRY_COMPARE(f.handler->connected, 1);
    QList<QByteArray> replies;
    f.call(&replies);
    QByteArray sent;
    QVERIFY(f.peer.readFrame(&sent));
    QByteArray bytes = frame(replyMessage(0));
    for (int i = 0; i < pushes; ++i)
        bytes += frame(newChatMsgCall(QByteArray::number(i).leftJustified(pushBytes, '.').toStdString()));
    bytes += frame(newChatMsgCall("final"));
    // Written in one go, the channel reading meanwhile where it does not all fit at once; the
    // peer reads none of the answers, then closes.
    QVERIFY(f.peer.write(bytes));
    f.peer.close();
    if (!readWhileWritten)
        QCOMPARE(f.service->received.size(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(f.handler->disconnected, 1, 20000);
    QCOMPARE(replies.size(), 1);
    QCOMPARE(f.service->received.size(), pushes + 1);
    for (int i = 0; i < pushes; ++i) {
        if (f.service->received.at(i).section(QLatin1Char('.'), 0, 0) != QString::number(i))
            QFAIL(qPrintable(QStringLiteral("push %1 arrived as %2").arg(i).arg(f.service->received.at(i).left(12))));
    }
    QCOMPARE(f.service->received.last(), QStringLiteral("final"));
    QCOMPARE(KIPCClientChannelHooks::outstandingReplies(f.channel.get()), 0);
    QVERIFY(!f.channel->good());
}

void KIPCClientChannelTest::destroyedChannelRunsNoCompletion()
{
    bool ran = false;
    qintptr peerFd = -1;
    {
        auto f = std::make_unique<Fixture>();
        auto out = std::make_shared<TMemoryBuffer>();
        auto in = std::make_shared<TMemoryBuffer>();
        out->write(reinterpret_cast<const uint8_t *>("x"), 1);
        f->channel->sendAndRecvMessage([&ran]() { ran = true; }, out.get(), in.get());
        peerFd = duplicateEnd(f->peer.fd);
        QVERIFY(f->peer.write(frame(replyMessage(0)).left(5)));
    }
    QCoreApplication::processEvents();
    QVERIFY(!ran);
    closeEnd(peerFd);
}

void KIPCClientChannelTest::oversizedMessageIsNotQueued()
{
    Fixture f;
    KIPCClientChannelHooks::setFrameSizeLimit(f.channel.get(), 64);
    QCOMPARE(KIPCClientChannelHooks::frameSizeLimit(f.channel.get()), quint32(64));
    QCOMPARE(KIPCClientChannel::maxFrameSize(), quint32(100 * 1024 * 1024));
    QList<QByteArray> replies;
    QVERIFY_EXCEPTION_THROWN(f.call(&replies, 65), TTransportException);
    // Nothing waits for a reply to it, and its buffer is empty.
    QCOMPARE(KIPCClientChannelHooks::outstandingReplies(f.channel.get()), 0);
    QCOMPARE(f.buffers.at(f.buffers.size() - 2)->available_read(), uint32_t(0));
    // One at the limit goes; the first reply is its own.
    f.call(&replies, 64);
    QByteArray sent;
    QVERIFY(f.peer.readFrame(&sent));
    QCOMPARE(sent.size(), 64);
    QVERIFY(f.peer.write(frame(replyMessage(5))));
    QTRY_COMPARE(replies.size(), 1);
    QCOMPARE(replies.first(), replyMessage(5));
    QVERIFY(f.channel->good());
    QCOMPARE(f.handler->disconnected, 0);
}

void KIPCClientChannelTest::failedCompletionDropsTheConnection_data()
{
    QTest::addColumn<int>("failure");
    QTest::addRow("reply not decodable") << 0;
    QTest::addRow("out of memory") << 1;
    QTest::addRow("not a standard exception") << 2;
}

void KIPCClientChannelTest::failedCompletionDropsTheConnection()
{
    QFETCH(int, failure);
    Fixture f;
    QTRY_COMPARE(f.handler->connected, 1);
    auto out = std::make_shared<TMemoryBuffer>();
    auto in = std::make_shared<TMemoryBuffer>();
    out->write(reinterpret_cast<const uint8_t *>("x"), 1);
    int ran = 0;
    f.channel->sendAndRecvMessage(
        [&ran, failure]() {
            ++ran;
            if (failure == 0)
                throw apache::thrift::protocol::TProtocolException(apache::thrift::protocol::TProtocolException::INVALID_DATA, "bad");
            if (failure == 1)
                throw std::bad_alloc();
            throw 42;
        },
        out.get(), in.get());
    QList<QByteArray> replies;
    f.call(&replies);
    // The next reply would go to the wrong call: the conversation ends instead.
    QVERIFY(f.peer.write(frame(replyMessage(1)) + frame(replyMessage(2))));
    QTRY_COMPARE(f.handler->disconnected, 1);
    QCOMPARE(ran, 1);
    QVERIFY(replies.isEmpty());
    QVERIFY(!f.channel->good());
    QCOMPARE(KIPCClientChannelHooks::outstandingReplies(f.channel.get()), 0);
    QTRY_VERIFY((f.peer.drain(), f.peer.eof));
}

void KIPCClientChannelTest::unsentBacklogIsBounded()
{
    // A peer that never reads. Calls of 1 MiB wait until 16 MiB would: the next one is refused
    // at once and leaves nothing outstanding, and the connection goes on.
    constexpr qint64 budget = 16 * 1024 * 1024;
    Fixture f;
    QTRY_COMPARE(f.handler->connected, 1);
    QList<QByteArray> replies;
    int taken = 0;
    bool refused = false;
    for (; taken < 200 && !refused; ++taken) {
        try {
            f.call(&replies, 1024 * 1024);
        } catch (const TTransportException &e) {
            refused = true;
            QCOMPARE(e.getType(), TTransportException::BAD_ARGS);
        }
        QCoreApplication::processEvents();
    }
    QVERIFY(refused);
    --taken;
    QVERIFY(f.channel->good());
    QCOMPARE(KIPCClientChannelHooks::outstandingReplies(f.channel.get()), taken);
    const qint64 unsent = KIPCClientChannelHooks::unsentBytes(f.channel.get());
    QVERIFY2(unsent <= budget && unsent > budget - 2 * 1024 * 1024, qPrintable(QString::number(unsent)));

    // An answer the peer waits for cannot be refused: one that does not fit ends the connection.
    f.channel->writeFrame(QByteArray(2 * 1024 * 1024, 'a'));
    QVERIFY(!f.channel->good());
    QTRY_COMPARE(f.handler->disconnected, 1);
    QCOMPARE(KIPCClientChannelHooks::outstandingReplies(f.channel.get()), 0);
    QCOMPARE(KIPCClientChannelHooks::unsentBytes(f.channel.get()), qint64(0));
}

// One frame larger than the budget waits alone: a legal request of 20 MiB goes while nothing
// else waits, small ones may still wait beside it, a second large one may not.
void KIPCClientChannelTest::largeFrameWaitsAlone()
{
    Fixture f;
    QTRY_COMPARE(f.handler->connected, 1);
    QList<QByteArray> replies;
    f.call(&replies, 20 * 1024 * 1024);
    QVERIFY(KIPCClientChannelHooks::unsentBytes(f.channel.get()) > 16 * 1024 * 1024);
    f.call(&replies, 4096);
    f.call(&replies, 1024 * 1024);
    QCOMPARE(KIPCClientChannelHooks::outstandingReplies(f.channel.get()), 3);
    bool refused = false;
    try {
        f.call(&replies, 20 * 1024 * 1024);
    } catch (const TTransportException &) {
        refused = true;
    }
    QVERIFY(refused);
    QCOMPARE(KIPCClientChannelHooks::outstandingReplies(f.channel.get()), 3);
    QVERIFY(f.channel->good());
    // Once the peer has taken it all, a large one goes again.
    QTRY_VERIFY((f.peer.drain(), KIPCClientChannelHooks::unsentBytes(f.channel.get()) == 0));
    f.call(&replies, 20 * 1024 * 1024);
    QCOMPARE(KIPCClientChannelHooks::outstandingReplies(f.channel.get()), 4);
}

void KIPCClientChannelTest::peerTakingNoByteFor30sIsDropped()
{
    Fixture f;
    QTRY_COMPARE(f.handler->connected, 1);
    QTimer *timer = KIPCClientChannelHooks::writeStallTimer(f.channel.get());
    QVERIFY(timer);
    QVERIFY(!timer->isActive());
    QList<QByteArray> replies;
    f.call(&replies);
    QByteArray sent;
    QVERIFY(f.peer.readFrame(&sent));
    // Everything went: nothing to wait for.
    QTRY_VERIFY(!timer->isActive());

    // The peer stops reading: while bytes wait, 30 s run.
    QVERIFY(f.stall());
    QVERIFY(timer->isActive());
    QVERIFY(timer->isSingleShot());
    QCOMPARE(timer->interval(), 30000);
    // The peer takes it all after all: the timer stops.
    QTRY_VERIFY((f.peer.drain(), KIPCClientChannelHooks::unsentBytes(f.channel.get()) == 0));
    QTRY_VERIFY(!timer->isActive());
    QVERIFY(f.channel->good());

    // Stalled again, and this time the 30 s run out.
    QVERIFY(f.stall());
    QVERIFY(timer->isActive());
    f.call(&replies);
    timer->start(0);
    QTRY_COMPARE(f.handler->disconnected, 1);
    QVERIFY(!f.channel->good());
    QCOMPARE(KIPCClientChannelHooks::outstandingReplies(f.channel.get()), 0);
    QCOMPARE(KIPCClientChannelHooks::unsentBytes(f.channel.get()), qint64(0));
    QVERIFY(!timer->isActive());
}

void KIPCClientChannelTest::stallTimerArmedWhenNothingCanLeave()
{
    // The kernel's buffer is full before the channel writes at all: no byte ever leaves, so
    // no bytesWritten() comes to arm the timer.
#ifdef Q_OS_WIN
    QSKIP("POSIX only: fills the socket's buffer with non-blocking sends before the channel adopts it; the channel's end of a "
          "pipe is opened for overlapped use, which has no such write");
#else
    auto handler = std::make_shared<RecordingHandler>();
    auto channel = std::make_shared<KIPCClientChannel>(handler);
    SocketPairPeer peer;
    ::fcntl(int(peer.channelFd), F_SETFL, ::fcntl(int(peer.channelFd), F_GETFL) | O_NONBLOCK);
    const QByteArray filler(64 * 1024, 'f');
    while (::send(int(peer.channelFd), filler.constData(), size_t(filler.size()), MSG_NOSIGNAL) > 0) { }
    channel->adoptSocketDescriptor(peer.channelFd);
    QTRY_COMPARE(handler->connected, 1);
    QTimer *timer = KIPCClientChannelHooks::writeStallTimer(channel.get());
    QVERIFY(!timer->isActive());
    channel->writeFrame(QByteArray("\x82\x21\x00\x01x\x00", 6));
    QCoreApplication::processEvents();
    QVERIFY(KIPCClientChannelHooks::unsentBytes(channel.get()) > 0);
    QVERIFY(timer->isActive());
    timer->start(0);
    QTRY_COMPARE(handler->disconnected, 1);
    QVERIFY(!channel->good());
#endif
}

void KIPCClientChannelTest::stallTimerRestartsWhileThePeerTakesBytes()
{
    Fixture f;
    QTRY_COMPARE(f.handler->connected, 1);
    QTimer *timer = KIPCClientChannelHooks::writeStallTimer(f.channel.get());
    QVERIFY(f.stall());
    // More waits than the kernel's buffer holds.
    for (int i = 0; i < 8; ++i)
        f.channel->writeFrame(QByteArray(64 * 1024, 'm'));
    // Whenever the peer takes bytes and more still wait, the 30 s start again.
    timer->stop();
    f.peer.drain();
    QTRY_VERIFY(timer->isActive());
    QVERIFY(KIPCClientChannelHooks::unsentBytes(f.channel.get()) > 0);
    QCOMPARE(timer->interval(), 30000);
}

void KIPCClientChannelTest::pushesReadRightWhileAReplyIsPending()
{
    // The channel and the processor reuse their buffers and protocols from push to push, but not
    // while a reply is still to be written: each push is read from its own bytes, each reply
    // written whole, also after a call that could not be read.
    Fixture f;
    auto service = std::make_shared<DeferringService>();
    f.channel->setServiceProcessor(std::make_shared<KReusingProtocolProcessor>(std::make_shared<ToviServicesAsyncProcessor>(service),
                                                                               std::make_shared<KCompactProtocolFactory>()));
    const QByteArray unreadable =
        QByteArray::fromHex("822103") + QByteArray::fromHex("0a") + "newChatMsg" + QByteArray::fromHex("ffffffff");
    QVERIFY(f.peer.write(frame(newChatMsgCall("t1")) + frame(newChatMsgCall("later")) + frame(newChatMsgCall("t3")) + frame(unreadable) +
                         frame(newChatMsgCall("t4"))));
    QByteArray reply;
    QVERIFY(f.peer.readFrame(&reply));
    QCOMPARE(replyState(reply), 1);
    QVERIFY(f.peer.readFrame(&reply));
    QCOMPARE(replyState(reply), 3);
    QVERIFY(f.peer.readFrame(&reply));
    QCOMPARE(replyState(reply), 4);
    QCOMPARE(service->received, (QStringList{QStringLiteral("t1"), QStringLiteral("later"), QStringLiteral("t3"), QStringLiteral("t4")}));
    QVERIFY(service->deferred);
    CopilotIpcResult late;
    late.state = 2;
    service->deferred(late);
    service->deferred = nullptr;
    QVERIFY(f.peer.readFrame(&reply));
    QCOMPARE(replyState(reply), 2);
    QVERIFY(f.peer.write(frame(newChatMsgCall("t5"))));
    QVERIFY(f.peer.readFrame(&reply));
    QCOMPARE(replyState(reply), 5);
    QCOMPARE(service->received.last(), QStringLiteral("t5"));
    QVERIFY(f.channel->good());
}

void KIPCClientChannelTest::largeMessagesReleaseTheirBuffers()
{
    const int large = 8 * 1024 * 1024;
    Fixture f;
#ifndef Q_OS_WIN // glibc's heap figures; the Windows heap keeps none alike
    const size_t heapBefore = mallinfo2().uordblks + mallinfo2().hblkhd;
#endif
    auto out = std::make_shared<TMemoryBuffer>();
    auto in = std::make_shared<TMemoryBuffer>();
    // Allocated at its size: Qt 6's leftJustified() leaves room to grow, which the heap figures
    // below would count as held.
    QByteArray request(large, 'r');
    request.replace(0, 6, QByteArray("\x82\x21\x00\x01x\x00", 6));
    out->write(reinterpret_cast<const uint8_t *>(request.constData()), uint32_t(request.size()));
    int replySize = 0;
    f.channel->sendAndRecvMessage([&replySize, in]() { replySize = int(in->available_read()); }, out.get(), in.get());
    // Handed to the socket: the request's buffer is not kept at its size, and still has memory of
    // its own (writing into a buffer without any offsets a null pointer: undefined behaviour).
    QVERIFY2(out->getBufferSize() <= 1024 * 1024, qPrintable(QString::number(out->getBufferSize())));
    QVERIFY(out->getBufferSize() > 0);
    const uint8_t next[] = {1, 2, 3};
    out->write(next, sizeof(next));
    QCOMPARE(out->available_read(), uint32_t(sizeof(next)));
    QByteArray sent;
    QVERIFY(f.peer.readFrame(&sent));
    QCOMPARE(sent.size(), large);
    sent.clear();
    f.peer.reader.clear();
    const QByteArray reply = frame(replyMessage(0, false, large));
    QVERIFY(f.peer.write(reply));
    QTRY_VERIFY(replySize > large);
    // Delivered: neither the reply's buffer nor the channel's holds on to the memory.
    QCoreApplication::processEvents();
    QVERIFY(f.channel->good());
#if defined(Q_OS_WIN)
    // glibc's figures only: the buffers' own sizes are checked above.
#elif !defined(__SANITIZE_ADDRESS__) // the sanitizer's allocator replaces malloc: glibc's figures say nothing
    const size_t heapAfter = mallinfo2().uordblks + mallinfo2().hblkhd;
    const qint64 held = qint64(heapAfter) - qint64(heapBefore) - reply.size() - request.size();
    QVERIFY2(held < 4 * 1024 * 1024, qPrintable(QString::number(held)));
#else
    Q_UNUSED(heapBefore)
#endif
}

void KIPCClientChannelTest::noMemoryForAFrameDropsTheConnection()
{
#ifdef Q_OS_WIN
    QSKIP("not on Windows: the test program's own operator new does not reach the allocations of the channel's DLL");
#endif
    Fixture f;
    QTRY_COMPARE(f.handler->connected, 1);
    QList<QByteArray> replies;
    f.call(&replies);
    // A 2 MiB reply arrives in socket-sized pieces; the frame buffer cannot grow to hold it.
    const QByteArray reply = frame(replyMessage(0, false, 2 * 1024 * 1024));
    const int refusedBefore = AllocationFailure::refused();
    {
        AllocationFailure tight(600 * 1024);
        // The write stops once the channel has hung up.
        f.peer.write(reply);
        QTRY_COMPARE(f.handler->disconnected, 1);
    }
    QVERIFY(AllocationFailure::refused() > refusedBefore);
    QVERIFY(replies.isEmpty());
    QVERIFY(!f.channel->good());
    QCOMPARE(KIPCClientChannelHooks::outstandingReplies(f.channel.get()), 0);

    // Fed directly, as a fuzz target does: the same.
    Fixture direct;
    direct.call(&replies);
    AllocationFailure tight(600 * 1024);
    KIPCClientChannelHooks::processIncomingBytes(direct.channel.get(), reply.constData(), reply.size());
    QVERIFY(!direct.channel->good());
    QCOMPARE(KIPCClientChannelHooks::outstandingReplies(direct.channel.get()), 0);
}

void KIPCClientChannelTest::bytesFedDirectly()
{
    auto handler = std::make_shared<RecordingHandler>();
    auto channel = std::make_shared<KIPCClientChannel>(handler);
    auto service = std::make_shared<EchoService>();
    channel->setServiceProcessor(std::make_shared<apache::thrift::async::TAsyncProtocolProcessor>(
        std::make_shared<ToviServicesAsyncProcessor>(service), std::make_shared<KCompactProtocolFactory>()));
    const QByteArray bytes = frame(newChatMsgCall("fed")) + frame(newChatMsgCall("split"));
    KIPCClientChannelHooks::processIncomingBytes(channel.get(), bytes.constData(), bytes.size() - 3);
    QCOMPARE(service->received, QStringList{QStringLiteral("fed")});
    KIPCClientChannelHooks::processIncomingBytes(channel.get(), bytes.constData() + bytes.size() - 3, 3);
    QCOMPARE(service->received, (QStringList{QStringLiteral("fed"), QStringLiteral("split")}));
}

void KIPCClientChannelTest::arbitraryBytesNeverCrash()
{
    // What a fuzz target does, briefly: random frames and random bytes, some of them valid
    // message headers, into a channel with outstanding calls and a processor.
    Fixture f;
    QRandomGenerator random(4711);
    QList<QByteArray> replies;
    for (int round = 0; round < 2000; ++round) {
        QByteArray junk(int(random.bounded(64)), Qt::Uninitialized);
        for (char &c : junk)
            c = char(random.bounded(256));
        if (round % 3 == 0 && junk.size() >= 2) {
            junk[0] = char(0x82);
            junk[1] = char(0x01 | (random.bounded(1, 5) << 5));
        }
        const QByteArray bytes = round % 2 ? frame(junk) : junk;
        KIPCClientChannelHooks::processIncomingBytes(f.channel.get(), bytes.constData(), bytes.size());
        if (round % 50 == 0)
            f.call(&replies);
    }
    // The first unreadable frame ended the connection, once; nothing was left waiting.
    QTRY_COMPARE(f.handler->disconnected, 1);
    QVERIFY(!f.channel->good());
    QCOMPARE(KIPCClientChannelHooks::outstandingReplies(f.channel.get()), 0);
}

TOVI_TEST_MAIN(KIPCClientChannelTest)
#include "kipcclientchanneltest.moc"
