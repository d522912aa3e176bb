// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// A call's reply read where the channel holds it: whatever comes, what is read in place is what
// the generated client's recv_copilotIpcCall reads, and converts to the same result; anything
// else is left, untouched, to that decoder.

#include "tovireplyreader.h"
#include "tovithriftconvert.h"

#include "ToviServices.h"

#include "alteredmessages.h"
#include "tovitestmain.h"

#include <lumolite/kcompactprotocolfactory.h>

#include <QRandomGenerator>
#include <QTest>

#include <thrift/TApplicationException.h>
#include <thrift/protocol/TCompactProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include <limits>

using apache::thrift::transport::TMemoryBuffer;
using namespace lumo::toviipc;

namespace {

using Members = std::vector<std::pair<std::string, std::string>>;

/// A client whose input buffer a test loads as the channel does: the frame observed in place.
class LoadedClient : public ToviServicesCobClient
{
public:
    explicit LoadedClient(apache::thrift::protocol::TProtocolFactory *factory)
        : ToviServicesCobClient(nullptr, factory)
    {
    }
    void load(const std::string &message)
    {
        itrans_->readEnd();
        itrans_->resetBuffer(reinterpret_cast<uint8_t *>(const_cast<char *>(message.data())), uint32_t(message.size()),
                             TMemoryBuffer::OBSERVE);
        itrans_->updateKnownMessageSize(long(message.size()));
    }
    uint32_t unread() const { return itrans_->available_read(); }
};

/// What recv_copilotIpcCall made of a reply.
struct Decoded {
    bool read = false;
    CopilotIpcResult result;
};

Decoded decode(LoadedClient &client)
{
    Decoded d;
    try {
        client.recv_copilotIpcCall(d.result);
        d.read = true;
    } catch (const std::exception &) {
    }
    return d;
}

enum class Shape {
    Plain, // as a generated writer writes it
    RepeatedKey, // one key twice in the map
    EmptyMap,
    Exception, // the server's exception instead of a result
    OtherType, // a call rather than a reply
    OtherName, // a reply to newChatMsg
    SuccessMissing,
    StateMissing,
    MapMissing,
    MapBeforeState,
    UnknownFieldInSuccess,
    UnknownFieldInResult,
    MapOfOtherTypes, // declared i32 to i32, written as strings
    StateRepeated,
    SuccessIdInTwoBytes, // the success's field id in more bytes than it needs
};

/// A copilotIpcCall reply of the given shape.
std::string reply(Shape shape, int32_t seqid = 5, int32_t state = 0)
{
    using namespace apache::thrift::protocol;
    auto buffer = std::make_shared<TMemoryBuffer>();
    TCompactProtocolT<TMemoryBuffer> w(buffer);
    const TMessageType type = shape == Shape::Exception ? T_EXCEPTION : shape == Shape::OtherType ? T_CALL : T_REPLY;
    w.writeMessageBegin(shape == Shape::OtherName ? "newChatMsg" : "copilotIpcCall", type, seqid);
    if (shape == Shape::Exception) {
        apache::thrift::TApplicationException(apache::thrift::TApplicationException::INTERNAL_ERROR, "refused").write(&w);
        w.writeMessageEnd();
        return buffer->getBufferAsString();
    }
    const Members members = {{"taskId", "t1"}, {"data", "{\"text\":\"a piece\"}"}, {"msg_finished", "true"}};
    auto map = [&w](const Members &m, TType t = T_STRING) {
        w.writeFieldBegin("resultMap", T_MAP, 2);
        w.writeMapBegin(t, t, uint32_t(m.size()));
        for (const auto &member : m) {
            w.writeString(member.first);
            w.writeString(member.second);
        }
        w.writeMapEnd();
        w.writeFieldEnd();
    };
    auto stateField = [&w, state]() {
        w.writeFieldBegin("state", T_I32, 1);
        w.writeI32(state);
        w.writeFieldEnd();
    };
    w.writeStructBegin("copilotIpcCall_result");
    if (shape != Shape::SuccessMissing) {
        if (shape == Shape::SuccessIdInTwoBytes) {
            // Type struct, then the id 0 as a varint of two bytes.
            const uint8_t header[] = {0x0c, 0x80, 0x00};
            buffer->write(header, sizeof(header));
        } else {
            w.writeFieldBegin("success", T_STRUCT, 0);
        }
        w.writeStructBegin("CopilotIpcResult");
        switch (shape) {
        case Shape::StateMissing:
            map(members);
            break;
        case Shape::MapMissing:
            stateField();
            break;
        case Shape::MapBeforeState:
            map(members);
            stateField();
            break;
        case Shape::StateRepeated:
            stateField();
            stateField();
            map(members);
            break;
        case Shape::UnknownFieldInSuccess:
            stateField();
            map(members);
            w.writeFieldBegin("x", T_BOOL, 3);
            w.writeBool(true);
            w.writeFieldEnd();
            break;
        default:
            stateField();
            if (shape == Shape::RepeatedKey)
                map({{"taskId", "t0"}, {"data", "{}"}, {"taskId", "t1"}});
            else if (shape == Shape::EmptyMap)
                map({});
            else if (shape == Shape::MapOfOtherTypes)
                map(members, T_I32);
            else
                map(members);
            break;
        }
        w.writeFieldStop();
        w.writeStructEnd();
        w.writeFieldEnd();
    }
    if (shape == Shape::UnknownFieldInResult) {
        w.writeFieldBegin("x", T_I32, 7);
        w.writeI32(3);
        w.writeFieldEnd();
    }
    w.writeFieldStop();
    w.writeStructEnd();
    w.writeMessageEnd();
    return buffer->getBufferAsString();
}

/// Reads a message in place as the library does and checks it against the generated decoder:
/// when it is read in place, the decoder reads it too, with the same state and map, the buffer is
/// left read to its end, and the two convert alike; when it is not, the client's buffer is as it
/// was, and the decoder reads it as a fresh client does.
void verifyReadAsTheGeneratedDecoder(const std::string &message, bool *readInPlace)
{
    KCompactProtocolFactory factory;
    LoadedClient reference(&factory);
    reference.load(message);
    Decoded expected = decode(reference);

    LoadedClient client(&factory);
    client.load(message);
    ToviRepliedResult plain;
    plain.members.emplace_back("stale", "member");
    *readInPlace = readPlainReply(&client, &plain);
    if (!*readInPlace) {
        QCOMPARE(client.unread(), uint32_t(message.size()));
        const Decoded fallback = decode(client);
        QCOMPARE(fallback.read, expected.read);
        QVERIFY(fallback.result == expected.result);
        return;
    }
    QVERIFY(expected.read);
    QCOMPARE(client.unread(), uint32_t(0));
    std::map<std::string, std::string> map;
    for (const auto &member : plain.members)
        map[std::string(member.first)] = std::string(member.second);
    QCOMPARE(plain.state, expected.result.state);
    QVERIFY(map == expected.result.resultMap);
    qint64 inPlaceLength = -1, length = -1;
    const tovi::ToviIpcResult got = resultFromRepliedResult(plain, &inPlaceLength);
    const tovi::ToviIpcResult want = resultFromIpcResult(std::move(expected.result), &length);
    QCOMPARE(got.state, want.state);
    QCOMPARE(got.resultMap, want.resultMap);
    QCOMPARE(inPlaceLength, length);
}

} // namespace

class ToviReplyReaderTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void repliesReadInPlaceAsTheGeneratedDecoderReadsThem_data();
    void repliesReadInPlaceAsTheGeneratedDecoderReadsThem();
    void alteredRepliesReadAsTheGeneratedDecoderReadsThem();
};

void ToviReplyReaderTest::repliesReadInPlaceAsTheGeneratedDecoderReadsThem_data()
{
    QTest::addColumn<std::string>("message");
    QTest::addColumn<bool>("inPlace");

    for (const int32_t seqid : {0, 1, 127, 128, 16384, std::numeric_limits<int32_t>::max(), -1, std::numeric_limits<int32_t>::min()})
        QTest::addRow("plain, sequence number %d", seqid) << reply(Shape::Plain, seqid) << true;
    for (const int32_t state : {1, 2, 3, 4, 63, 64, -1, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()})
        QTest::addRow("plain, state %d", state) << reply(Shape::Plain, 5, state) << true;
    QTest::addRow("a key twice: the last value") << reply(Shape::RepeatedKey) << true;
    QTest::addRow("empty map") << reply(Shape::EmptyMap) << true;
    QTest::addRow("empty map, state 1") << reply(Shape::EmptyMap, 5, 1) << true;
    const std::string plain = reply(Shape::Plain);
    addAlteredSizeRows(plain);
    // The state, 0, follows its field header 0x15.
    const size_t state = plain.find(char(0x15)) + 1;
    QTest::addRow("the state in six bytes") << plain.substr(0, state) + std::string("\x80\x80\x80\x80\x80\x00", 6) + plain.substr(state + 1)
                                            << false;
    QTest::addRow("empty") << std::string() << false;
    QTest::addRow("an exception") << reply(Shape::Exception) << false;
    QTest::addRow("a call") << reply(Shape::OtherType) << false;
    QTest::addRow("a reply to another call") << reply(Shape::OtherName) << false;
    QTest::addRow("success missing") << reply(Shape::SuccessMissing) << false;
    QTest::addRow("state missing") << reply(Shape::StateMissing) << false;
    QTest::addRow("map missing") << reply(Shape::MapMissing) << false;
    QTest::addRow("map before state") << reply(Shape::MapBeforeState) << false;
    QTest::addRow("unknown field in the success") << reply(Shape::UnknownFieldInSuccess) << false;
    QTest::addRow("unknown field in the result") << reply(Shape::UnknownFieldInResult) << false;
    QTest::addRow("map declared of other types") << reply(Shape::MapOfOtherTypes) << false;
    QTest::addRow("state twice") << reply(Shape::StateRepeated) << false;
    QTest::addRow("the success's id in more bytes than it needs") << reply(Shape::SuccessIdInTwoBytes) << false;
}

void ToviReplyReaderTest::repliesReadInPlaceAsTheGeneratedDecoderReadsThem()
{
    QFETCH(std::string, message);
    QFETCH(bool, inPlace);
    bool readInPlace = false;
    verifyReadAsTheGeneratedDecoder(message, &readInPlace);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(readInPlace, inPlace);
}

void ToviReplyReaderTest::alteredRepliesReadAsTheGeneratedDecoderReadsThem()
{
    // Every sort of reply altered a byte at a time (changed, dropped, doubled, cut there): what
    // is read in place is read alike by the generated decoder.
    QRandomGenerator random(22);
    int inPlace = 0;
    for (const Shape shape : {Shape::Plain, Shape::RepeatedKey, Shape::EmptyMap, Shape::MapBeforeState, Shape::UnknownFieldInSuccess}) {
        const std::string original = reply(shape, int32_t(random.generate()), int32_t(random.bounded(3)));
        for (int round = 0; round < 400; ++round) {
            const std::string message = alteredOnce(original, random);
            bool readInPlace = false;
            verifyReadAsTheGeneratedDecoder(message, &readInPlace);
            inPlace += int(readInPlace);
            if (QTest::currentTestFailed()) {
                qWarning("altered message: %s", QByteArray::fromStdString(message).toHex().constData());
                return;
            }
        }
    }
    // Many of the altered messages are still plain ones (a changed byte of a value, mostly).
    QVERIFY(inPlace > 0);
}

TOVI_TEST_MAIN(ToviReplyReaderTest)
#include "tovireplyreadertest.moc"
