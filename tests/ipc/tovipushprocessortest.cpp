// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// The processor of the calls the server makes on the library: whatever comes, it answers with
// the bytes Thrift's generated processor writes, and it serves pushed chat messages itself.

#include "tovipushprocessor.h"

#include "ToviServices.h"

#include "tovitestmain.h"

#include <lumolite/kcompactprotocolfactory.h>

#include <QTest>

#include <thrift/protocol/TCompactProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include <limits>

using apache::thrift::protocol::TMessageType;
using apache::thrift::transport::TBufferBase;
using apache::thrift::transport::TMemoryBuffer;
using namespace lumo::toviipc;

namespace {

/// Records each call and answers it as told (or never, like the library's copilotIpcCall).
class RecordingHandler : public ToviServicesCobSvIf
{
public:
    void newChatMsg(std::function<void(const CopilotIpcResult &)> cob, const CopilotIpcArg &arg) override
    {
        received.push_back(arg);
        cob(answer);
    }
    void copilotIpcCall(std::function<void(const CopilotIpcResult &)>, const CopilotIpcArg &arg) override { received.push_back(arg); }

    CopilotIpcResult answer;
    std::vector<CopilotIpcArg> received;
};

/// Counts what it passes on to the generated processor.
class CountingProcessor : public apache::thrift::async::TAsyncBufferProcessor
{
public:
    explicit CountingProcessor(std::shared_ptr<TAsyncBufferProcessor> next)
        : m_next(std::move(next))
    {
    }
    void process(std::function<void(bool)> done, std::shared_ptr<TBufferBase> in, std::shared_ptr<TBufferBase> out) override
    {
        ++passedOn;
        m_next->process(std::move(done), std::move(in), std::move(out));
    }
    int passedOn = 0;

private:
    std::shared_ptr<TAsyncBufferProcessor> m_next;
};

/// What one message made a processor do.
struct Outcome {
    int doneCalls = 0;
    bool healthy = false;
    bool threw = false;
    std::string written;
    std::vector<CopilotIpcArg> received;
};

Outcome serve(apache::thrift::async::TAsyncBufferProcessor &processor, RecordingHandler &handler, const std::string &message)
{
    Outcome o;
    auto in = std::make_shared<TMemoryBuffer>();
    in->write(reinterpret_cast<const uint8_t *>(message.data()), uint32_t(message.size()));
    auto out = std::make_shared<TMemoryBuffer>();
    handler.received.clear();
    try {
        processor.process(
            [&o](bool healthy) {
                ++o.doneCalls;
                o.healthy = healthy;
            },
            in, out);
    } catch (const std::exception &) {
        o.threw = true;
    }
    o.written = out->getBufferAsString();
    o.received = handler.received;
    return o;
}

std::string message(const char *name, TMessageType type, int32_t seqid, const CopilotIpcArg &arg)
{
    auto buffer = std::make_shared<TMemoryBuffer>();
    apache::thrift::protocol::TCompactProtocolT<TMemoryBuffer> out(buffer);
    ToviServices_newChatMsg_pargs args;
    args.arg = &arg;
    out.writeMessageBegin(name, type, seqid);
    args.write(&out);
    out.writeMessageEnd();
    return buffer->getBufferAsString();
}

CopilotIpcArg piece()
{
    CopilotIpcArg arg;
    arg.action = "newChatMsg";
    arg.argMap = {{"taskId", "t1"}, {"data", "{\"text\":\"a piece\"}"}, {"msg_finished", "false"}};
    return arg;
}

CopilotIpcResult result(int32_t state, std::map<std::string, std::string> map = {})
{
    CopilotIpcResult r;
    r.state = state;
    r.resultMap = std::move(map);
    return r;
}

} // namespace

Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(CopilotIpcResult)

class ToviPushProcessorTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sameAnswerAsTheGeneratedProcessor_data();
    void sameAnswerAsTheGeneratedProcessor();
};

void ToviPushProcessorTest::sameAnswerAsTheGeneratedProcessor_data()
{
    QTest::addColumn<std::string>("message");
    QTest::addColumn<CopilotIpcResult>("answer");
    QTest::addColumn<bool>("servedHere");

    const CopilotIpcResult empty = result(0);
    // The sequence number is a varint of one to five bytes; a negative one takes five.
    for (const int32_t seqid :
         {0, 1, 127, 128, 16383, 16384, 2097152, std::numeric_limits<int32_t>::max(), -1, std::numeric_limits<int32_t>::min()}) {
        QTest::addRow("push, sequence number %d", seqid)
            << message("newChatMsg", apache::thrift::protocol::T_CALL, seqid, piece()) << empty << true;
    }
    QTest::addRow("push answered with a state and a map")
        << message("newChatMsg", apache::thrift::protocol::T_CALL, 7, piece()) << result(3, {{"k", "v"}}) << true;
    const std::string whole = message("newChatMsg", apache::thrift::protocol::T_CALL, 9, piece());
    QTest::addRow("push cut short") << whole.substr(0, whole.size() - 6) << empty << true;
    QTest::addRow("push claiming a longer string than it holds")
        << whole.substr(0, 16) + std::string("\xff\xff\xff\x0f", 4) + whole.substr(16) << empty << true;
    QTest::addRow("another function") << message("copilotIpcCall", apache::thrift::protocol::T_CALL, 3, piece()) << empty << false;
    QTest::addRow("a name that only begins alike") << message("newChatMsX", apache::thrift::protocol::T_CALL, 3, piece()) << empty << false;
    QTest::addRow("one-way push") << message("newChatMsg", apache::thrift::protocol::T_ONEWAY, 3, piece()) << empty << false;
    QTest::addRow("a reply, not a call") << message("newChatMsg", apache::thrift::protocol::T_REPLY, 3, piece()) << empty << false;
    QTest::addRow("header only") << whole.substr(0, 3) << empty << false;
    QTest::addRow("nothing") << std::string() << empty << false;
}

void ToviPushProcessorTest::sameAnswerAsTheGeneratedProcessor()
{
    QFETCH(std::string, message);
    QFETCH(CopilotIpcResult, answer);
    QFETCH(bool, servedHere);

    auto handler = std::make_shared<RecordingHandler>();
    handler->answer = answer;
    auto factory = std::make_shared<KCompactProtocolFactory>();
    auto generated = std::make_shared<KReusingProtocolProcessor>(std::make_shared<ToviServicesAsyncProcessor>(handler), factory);
    auto counting = std::make_shared<CountingProcessor>(generated);
    ToviPushProcessor push(handler, counting, factory);

    // Twice each: the second message reuses what the first left (protocols, buffers).
    for (int round = 0; round < 2; ++round) {
        const Outcome expected = serve(*generated, *handler, message);
        const Outcome got = serve(push, *handler, message);
        QCOMPARE(QByteArray::fromStdString(got.written).toHex(), QByteArray::fromStdString(expected.written).toHex());
        QCOMPARE(got.doneCalls, expected.doneCalls);
        QCOMPARE(got.healthy, expected.healthy);
        QCOMPARE(got.threw, expected.threw);
        QCOMPARE(got.received.size(), expected.received.size());
        for (size_t i = 0; i < got.received.size(); ++i)
            QVERIFY(got.received[i] == expected.received[i]);
    }
    QCOMPARE(counting->passedOn, servedHere ? 0 : 2);
    if (QByteArray(QTest::currentDataTag()).startsWith("push, ")) {
        // A readable push reached the handler as it was sent and was answered.
        const Outcome got = serve(push, *handler, message);
        QCOMPARE(int(got.received.size()), 1);
        QVERIFY(got.received.front() == piece());
        QVERIFY(!got.written.empty());
        QVERIFY(got.healthy);
    }
}

TOVI_TEST_MAIN(ToviPushProcessorTest)
#include "tovipushprocessortest.moc"
