// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// The reference server's recording proxy at the end of a connection: whatever the server wrote
// before it closed reaches the client, however much of it the client had not read yet, and the
// recording holds it too.

#include "ToviServices.h"
#include "refserverprocess.h"
#include "tovitestmain.h"

#include <lumolite/kframereader.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <thrift/protocol/TCompactProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace lumo::toviipc;
using apache::thrift::protocol::TCompactProtocolT;
using apache::thrift::transport::TMemoryBuffer;

namespace {

QByteArray framed(TMemoryBuffer &buffer)
{
    uint8_t *data = nullptr;
    uint32_t size = 0;
    buffer.getBuffer(&data, &size);
    return KFrameReader::frame(reinterpret_cast<const char *>(data), size);
}

QByteArray callFrame(const std::map<std::string, std::string> &args)
{
    using namespace apache::thrift::protocol;
    auto buffer = std::make_shared<TMemoryBuffer>();
    TCompactProtocolT<TMemoryBuffer> out(buffer);
    out.writeMessageBegin("copilotIpcCall", T_CALL, 0);
    CopilotIpcArg arg;
    arg.action = "ping";
    arg.argMap = args;
    ToviServices_copilotIpcCall_pargs pargs;
    pargs.arg = &arg;
    pargs.write(&out);
    out.writeMessageEnd();
    return framed(*buffer);
}

QByteArray pushReplyFrame(int32_t seqid)
{
    using namespace apache::thrift::protocol;
    auto buffer = std::make_shared<TMemoryBuffer>();
    TCompactProtocolT<TMemoryBuffer> out(buffer);
    out.writeMessageBegin("newChatMsg", T_REPLY, seqid);
    ToviServices_newChatMsg_result result;
    result.success.state = 0;
    result.__isset.success = true;
    result.write(&out);
    out.writeMessageEnd();
    return framed(*buffer);
}

/// A client that does what the library does with pushes, answering each one as soon as it is
/// read, but reads slowly: the server has long written everything and closed while the proxy
/// still holds much of it, and the answers to pushes meet a server that has gone. It reads to
/// the end of the stream whatever becomes of its answers, so that what it misses is what the
/// proxy lost.
struct SlowClient {
    int replies = 0;
    int pushes = 0;
    bool inOrder = true;
    bool untilReply = false; ///< stop at the reply rather than at the end of the stream

    bool run(const QString &socketPath, const QByteArray &call, int timeoutMs)
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(socketPath);
        std::memcpy(address.sun_path, path.constData(), size_t(qMin<int>(path.size(), sizeof(address.sun_path) - 1)));
        bool ended = false;
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0 && send(fd, call)) {
            KFrameReader reader;
            QElapsedTimer clock;
            clock.start();
            char chunk[32 * 1024];

            while (!ended && !(untilReply && replies > 0) && clock.elapsed() < timeoutMs) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 100) <= 0)
                    continue;
                const ssize_t n = ::recv(fd, chunk, sizeof(chunk), 0);
                if (n <= 0) {
                    ended = true;
                    break;
                }
                reader.append(chunk, n);

                while (reader.next() == KFrameReader::FrameReady)
                    handleFrame(fd, reader.frameData(), reader.frameSize());
                QThread::usleep(500); // the client's own work on what it read
            }
        }
        ::close(fd);
        return ended || (untilReply && replies > 0);
    }

    static bool send(int fd, const QByteArray &bytes)
    {
        // An answer the proxy no longer takes is of no consequence here.
        return ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
    }

    void handleFrame(int fd, const char *data, quint32 size)
    {
        using namespace apache::thrift::protocol;
        auto buffer = std::make_shared<TMemoryBuffer>(reinterpret_cast<uint8_t *>(const_cast<char *>(data)), size, TMemoryBuffer::OBSERVE);
        TCompactProtocolT<TMemoryBuffer> in(buffer);
        std::string name;
        TMessageType type = T_CALL;
        int32_t seqid = 0;
        in.readMessageBegin(name, type, seqid);
        if (name == "copilotIpcCall" && type == T_REPLY) {
            ++replies;
        } else if (name == "newChatMsg" && type == T_CALL) {
            ++pushes;
            // The pieces are numbered from 1: each one arrives, and in its place.
            ToviServices_newChatMsg_args args;
            args.read(&in);
            const auto data = args.arg.argMap.find("data");
            const QJsonObject piece =
                data == args.arg.argMap.end() ? QJsonObject() : QJsonDocument::fromJson(QByteArray::fromStdString(data->second)).object();
            inOrder = inOrder && piece.value(QLatin1String("index")).toInt() == pushes;
            send(fd, pushReplyFrame(seqid));
        }
    }
};

int recordedPushes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    int pushes = 0;
    while (!file.atEnd()) {
        const QJsonObject line = QJsonDocument::fromJson(file.readLine()).object();
        if (line.value(QLatin1String("kind")).toString() == QLatin1String("push"))
            ++pushes;
    }
    return pushes;
}

} // namespace

class RefServerProxyTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void serverThatClosesIsHeardToTheEnd_data();
    void serverThatClosesIsHeardToTheEnd();
    void recordingIsPrivate();
    void largeRequestTakesAFewTimesItsSize();
};

void RefServerProxyTest::serverThatClosesIsHeardToTheEnd_data()
{
    QTest::addColumn<bool>("throughProxy");
    QTest::addColumn<int>("pushes");
    QTest::addColumn<int>("pieceBytes");
    // The server alone: its last pieces still wait in its socket when it closes, while the
    // client's answers keep coming in.
    QTest::addRow("server, 1000 small pieces") << false << 1000 << 300;
    // Small pieces: most of them still in the kernel when the first answer to a push fails.
    QTest::addRow("proxy, 1000 small pieces") << true << 1000 << 300;
    // Large pieces: more than the proxy lets wait for the client at any time.
    QTest::addRow("proxy, 300 pieces of 64 KiB") << true << 300 << 64 * 1024;
}

void RefServerProxyTest::serverThatClosesIsHeardToTheEnd()
{
    QFETCH(bool, throughProxy);
    QFETCH(int, pushes);
    QFETCH(int, pieceBytes);
    RefServerProcess upstream;
    QVERIFY2(upstream.start(), qPrintable(upstream.errorString()));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString recordingFile = dir.filePath(QStringLiteral("r.jsonl"));
    RefServerProcess proxy;
    QVERIFY2(
        proxy.start(RefServerOptions{{}, {QStringLiteral("--record"), recordingFile, QStringLiteral("--upstream"), upstream.socketPath()}}),
        qPrintable(proxy.errorString()));

    SlowClient client;
    const QByteArray call = callFrame({{"taskId", "t1"},
                                       {"ref_scenario", "drop"},
                                       {"ref_count", std::to_string(pushes)},
                                       {"ref_tag", std::string(size_t(pieceBytes), 'p')}});
    QVERIFY(client.run(throughProxy ? proxy.socketPath() : upstream.socketPath(), call, 60000));
    QCOMPARE(client.replies, 1);
    QCOMPARE(client.pushes, pushes);
    QVERIFY(client.inOrder);
    if (throughProxy)
        QTRY_COMPARE(recordedPushes(recordingFile), pushes);
}

void RefServerProxyTest::recordingIsPrivate()
{
    // A recording holds the user's questions: its owner's alone, whatever the umask, also when
    // it replaces a file others could read.
    RefServerProcess upstream;
    QVERIFY2(upstream.start(), qPrintable(upstream.errorString()));
    QTemporaryDir dir;
    const QString recordingFile = dir.filePath(QStringLiteral("r.jsonl"));
    QFile old(recordingFile);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("an older recording\n");
    old.close();
    QVERIFY(old.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    RefServerProcess proxy;
    QVERIFY2(
        proxy.start(RefServerOptions{{}, {QStringLiteral("--record"), recordingFile, QStringLiteral("--upstream"), upstream.socketPath()}}),
        qPrintable(proxy.errorString()));
    const QFile::Permissions others =
        QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    QCOMPARE(QFileInfo(recordingFile).permissions() & others, QFile::Permissions());
    QVERIFY(QFileInfo(recordingFile).permissions() & QFile::ReadOwner);
}

namespace {

/// The most resident memory the process has had, in bytes (VmHWM); -1 when unknown.
qint64 peakResidentBytes(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return -1;
}

} // namespace

void RefServerProxyTest::largeRequestTakesAFewTimesItsSize()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the address sanitizer's shadow memory and quarantine say nothing of the programs' own");
#endif
    // One request of 30 MB (a whole document as the question), through the proxy to the server.
    // Each holds it a few times (the frame, the decoded message, its text) but not the ten
    // times and more that describing it as JSON objects, or quoting it whole in the answer,
    // would take.
    constexpr qint64 size = 30 * 1024 * 1024;
    RefServerProcess upstream;
    QVERIFY2(upstream.start(), qPrintable(upstream.errorString()));
    QTemporaryDir dir;
    const QString recordingFile = dir.filePath(QStringLiteral("r.jsonl"));
    RefServerProcess proxy;
    QVERIFY2(
        proxy.start(RefServerOptions{{}, {QStringLiteral("--record"), recordingFile, QStringLiteral("--upstream"), upstream.socketPath()}}),
        qPrintable(proxy.errorString()));
    const qint64 proxyBefore = peakResidentBytes(proxy.pid());
    const qint64 serverBefore = peakResidentBytes(upstream.pid());
    QVERIFY(proxyBefore > 0 && serverBefore > 0);

    SlowClient client;
    client.untilReply = true;
    QVERIFY(client.run(proxy.socketPath(), callFrame({{"taskId", "t1"}, {"question", std::string(size_t(size), 'q')}}), 60000));
    QCOMPARE(client.replies, 1);
    const qint64 proxyGrew = peakResidentBytes(proxy.pid()) - proxyBefore;
    const qint64 serverGrew = peakResidentBytes(upstream.pid()) - serverBefore;
    qInfo("proxy %lld MB, server %lld MB", proxyGrew >> 20, serverGrew >> 20);
    QVERIFY2(proxyGrew < 6 * size, qPrintable(QStringLiteral("the proxy grew by %1 MB").arg(proxyGrew >> 20)));
    QVERIFY2(serverGrew < 7 * size, qPrintable(QStringLiteral("the server grew by %1 MB").arg(serverGrew >> 20)));
    // And the recording holds the question whole.
    QTRY_VERIFY(QFileInfo(recordingFile).size() > size);
}

TOVI_TEST_MAIN(RefServerProxyTest)
#include "refserverproxytest.moc"
