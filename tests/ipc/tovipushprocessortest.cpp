// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// The processor of the calls the server makes on the library: whatever comes, it answers with
// the bytes Thrift's generated processor writes, and it serves pushed chat messages itself.

#include "tovipushprocessor.h"

#include "ToviServices.h"

#include "alteredmessages.h"
#include "tovitestmain.h"

#include <lumolite/kcompactprotocolfactory.h>

#include <QRandomGenerator>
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

/// Takes the pushes the processor reads where they lie: each one's map as the generated decoder
/// makes it (a key's last value kept).
class RecordingSink : public ToviPushSink
{
public:
    void piecePushed(const ToviPushedPiece &piece) override
    {
        std::map<std::string, std::string> map;
        for (const auto &member : piece.members)
            map[std::string(member.first)] = std::string(member.second);
        maps.push_back(std::move(map));
    }
    std::vector<std::map<std::string, std::string>> maps;
};

/// Writes the parts of a message one at a time, so that a test can lay them out as no generated
/// writer does: fields in another order, repeated, unknown, of other types.
class Writer
{
public:
    Writer()
        : m_buffer(std::make_shared<TMemoryBuffer>())
        , m_out(m_buffer)
    {
    }
    apache::thrift::protocol::TCompactProtocolT<TMemoryBuffer> *operator->() { return &m_out; }
    std::string bytes() const { return m_buffer->getBufferAsString(); }

private:
    std::shared_ptr<TMemoryBuffer> m_buffer;
    apache::thrift::protocol::TCompactProtocolT<TMemoryBuffer> m_out;
};

enum class Shape {
    Plain, // as a generated writer writes it
    RepeatedKey, // one key twice in the map
    EmptyMap,
    ActionMissing,
    MapMissing,
    ArgumentMissing,
    MapBeforeAction,
    UnknownFieldInArgument,
    UnknownFieldInArguments,
    MapOfOtherTypes, // declared i32 to i32, written as strings
    ActionRepeated,
    MapRepeated,
    LongFieldHeader, // the argument's field id written in full rather than as a delta
};

/// A newChatMsg call of the given shape.
std::string push(Shape shape, int32_t seqid = 5)
{
    using namespace apache::thrift::protocol;
    Writer w;
    w->writeMessageBegin("newChatMsg", T_CALL, seqid);
    w->writeStructBegin("args");
    auto map = [&w](const std::vector<std::pair<std::string, std::string>> &members, TType type = T_STRING) {
        w->writeFieldBegin("argMap", T_MAP, 2);
        w->writeMapBegin(type, type, uint32_t(members.size()));
        for (const auto &m : members) {
            w->writeString(m.first);
            w->writeString(m.second);
        }
        w->writeMapEnd();
        w->writeFieldEnd();
    };
    auto action = [&w]() {
        w->writeFieldBegin("action", T_STRING, 1);
        w->writeString(std::string("newChatMsg"));
        w->writeFieldEnd();
    };
    const std::vector<std::pair<std::string, std::string>> members = {
        {"taskId", "t1"}, {"data", "{\"text\":\"a piece\"}"}, {"msg_finished", "false"}};
    if (shape == Shape::UnknownFieldInArguments) {
        w->writeFieldBegin("x", T_I32, 7);
        w->writeI32(3);
        w->writeFieldEnd();
    }
    if (shape != Shape::ArgumentMissing) {
        if (shape == Shape::LongFieldHeader) {
            // A field id delta of 0: the id follows as a zigzag varint.
            uint8_t header[] = {0x0c, 0x02};
            w->getTransport()->write(header, sizeof(header));
        } else {
            w->writeFieldBegin("arg", T_STRUCT, 1);
        }
        w->writeStructBegin("CopilotIpcArg");
        switch (shape) {
        case Shape::MapBeforeAction:
            map(members);
            action();
            break;
        case Shape::ActionMissing:
            map(members);
            break;
        case Shape::MapMissing:
            action();
            break;
        case Shape::ActionRepeated:
            action();
            action();
            map(members);
            break;
        case Shape::MapRepeated:
            action();
            map({{"taskId", "t0"}, {"stale", "x"}});
            map(members);
            break;
        default:
            action();
            if (shape == Shape::UnknownFieldInArgument) {
                w->writeFieldBegin("x", T_BOOL, 2);
                w->writeBool(true);
                w->writeFieldEnd();
                // Field 3 next: the map's own id, written in full.
                uint8_t header[] = {0x0b, 0x04};
                w->getTransport()->write(header, sizeof(header));
                w->writeMapBegin(T_STRING, T_STRING, 1);
                w->writeString(std::string("taskId"));
                w->writeString(std::string("t1"));
                w->writeMapEnd();
            } else if (shape == Shape::RepeatedKey) {
                map({{"taskId", "t0"}, {"data", "{}"}, {"taskId", "t1"}});
            } else if (shape == Shape::EmptyMap) {
                map({});
            } else if (shape == Shape::MapOfOtherTypes) {
                map(members, T_I32);
            } else {
                map(members);
            }
            break;
        }
        w->writeFieldStop();
        w->writeStructEnd();
        w->writeFieldEnd();
    }
    w->writeFieldStop();
    w->writeStructEnd();
    w->writeMessageEnd();
    return w.bytes();
}

/// What a message made the generated processor do, and what the library's processor with a sink
/// did with it, and whether the sink took it.
struct Compared {
    Outcome expected;
    Outcome got;
    std::vector<std::map<std::string, std::string>> sunk;
};

Compared compare(const std::string &message)
{
    auto handler = std::make_shared<RecordingHandler>();
    auto factory = std::make_shared<KCompactProtocolFactory>();
    auto generated = std::make_shared<KReusingProtocolProcessor>(std::make_shared<ToviServicesAsyncProcessor>(handler), factory);
    auto sink = std::make_shared<RecordingSink>();
    ToviPushProcessor push(handler, generated, factory, sink);
    Compared c;
    c.expected = serve(*generated, *handler, message);
    c.got = serve(push, *handler, message);
    c.sunk = sink->maps;
    return c;
}

/// The library's processor did what the generated one did: the same bytes written, the same
/// completion, and the same map handed on, by the sink or by the handler.
void verifySameOutcome(const Compared &c)
{
    QCOMPARE(QByteArray::fromStdString(c.got.written).toHex(), QByteArray::fromStdString(c.expected.written).toHex());
    QCOMPARE(c.got.doneCalls, c.expected.doneCalls);
    QCOMPARE(c.got.healthy, c.expected.healthy);
    QCOMPARE(c.got.threw, c.expected.threw);
    QCOMPARE(c.got.received.size() + c.sunk.size(), c.expected.received.size());
    if (!c.sunk.empty())
        QVERIFY(c.sunk.front() == c.expected.received.front().argMap);
    else if (!c.got.received.empty())
        QVERIFY(c.got.received.front() == c.expected.received.front());
}

} // namespace

Q_DECLARE_METATYPE(CopilotIpcResult)

class ToviPushProcessorTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sameAnswerAsTheGeneratedProcessor_data();
    void sameAnswerAsTheGeneratedProcessor();
    void piecesReadInPlaceAsTheGeneratedDecoderReadsThem_data();
    void piecesReadInPlaceAsTheGeneratedDecoderReadsThem();
    void alteredPiecesReadAsTheGeneratedDecoderReadsThem();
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

void ToviPushProcessorTest::piecesReadInPlaceAsTheGeneratedDecoderReadsThem_data()
{
    QTest::addColumn<std::string>("message");
    QTest::addColumn<bool>("inPlace");

    for (const int32_t seqid : {0, 1, 127, 128, 16384, std::numeric_limits<int32_t>::max(), -1, std::numeric_limits<int32_t>::min()})
        QTest::addRow("plain, sequence number %d", seqid) << push(Shape::Plain, seqid) << true;
    QTest::addRow("a key twice: the last value") << push(Shape::RepeatedKey) << true;
    QTest::addRow("empty map") << push(Shape::EmptyMap) << true;
    std::string plain = push(Shape::Plain);
    addAlteredSizeRows(plain);
    QTest::addRow("action missing") << push(Shape::ActionMissing) << false;
    QTest::addRow("map missing") << push(Shape::MapMissing) << false;
    QTest::addRow("argument missing") << push(Shape::ArgumentMissing) << false;
    QTest::addRow("map before action") << push(Shape::MapBeforeAction) << false;
    QTest::addRow("unknown field in the argument") << push(Shape::UnknownFieldInArgument) << false;
    QTest::addRow("unknown field in the arguments") << push(Shape::UnknownFieldInArguments) << false;
    QTest::addRow("map declared of other types") << push(Shape::MapOfOtherTypes) << false;
    QTest::addRow("action twice") << push(Shape::ActionRepeated) << false;
    QTest::addRow("map twice") << push(Shape::MapRepeated) << false;
    QTest::addRow("field id in full") << push(Shape::LongFieldHeader) << false;
}

void ToviPushProcessorTest::piecesReadInPlaceAsTheGeneratedDecoderReadsThem()
{
    QFETCH(std::string, message);
    QFETCH(bool, inPlace);
    const Compared c = compare(message);
    verifySameOutcome(c);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(c.sunk.size(), size_t(inPlace ? 1 : 0));
    if (inPlace) {
        // Answered before it was handed on, and handed on as the generated decoder read it.
        QVERIFY(c.got.healthy);
        QCOMPARE(c.got.doneCalls, 1);
    }
}

void ToviPushProcessorTest::alteredPiecesReadAsTheGeneratedDecoderReadsThem()
{
    // Every sort of push altered a byte at a time (changed, dropped, doubled, cut there): the
    // processor does what the generated one does with each.
    QRandomGenerator random(22);
    int inPlace = 0;
    for (const Shape shape : {Shape::Plain, Shape::RepeatedKey, Shape::EmptyMap, Shape::MapBeforeAction, Shape::UnknownFieldInArgument}) {
        const std::string original = push(shape, int32_t(random.generate()));
        for (int round = 0; round < 400; ++round) {
            const std::string message = alteredOnce(original, random);
            const Compared c = compare(message);
            verifySameOutcome(c);
            if (QTest::currentTestFailed()) {
                qWarning("altered message: %s", QByteArray::fromStdString(message).toHex().constData());
                return;
            }
            inPlace += int(c.sunk.size());
        }
    }
    // Many of the altered messages are still plain ones (a changed byte of a value, mostly).
    QVERIFY(inPlace > 0);
}

TOVI_TEST_MAIN(ToviPushProcessorTest)
#include "tovipushprocessortest.moc"
