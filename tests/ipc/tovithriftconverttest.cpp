// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// The wire protocol: the bytes of the structs and messages, worked out by hand from the compact
// protocol's definition, and the conversions between the records and the structs.

#include "tovithriftconvert.h"

#include "toviclientutil.h"

#include "ToviServices.h"

#include "tovitestmain.h"

#include <lumolite/jsonhelper.h>
#include <lumolite/kcompactprotocolfactory.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QRandomGenerator>
#include <QTest>

#include <thrift/protocol/TCompactProtocol.h>
#include <thrift/protocol/TProtocolException.h>
#include <thrift/transport/TBufferTransports.h>

using apache::thrift::protocol::TCompactProtocolT;
using apache::thrift::protocol::TProtocolException;
using apache::thrift::transport::TMemoryBuffer;
using namespace lumo::toviipc;

using StdMap = std::map<std::string, std::string>;
// QFETCH and addColumn need the type registered as a metatype. The alias matters too: the comma in
// std::map<std::string, std::string> would split the macro's argument in two.
Q_DECLARE_METATYPE(StdMap)
using Members = std::vector<std::pair<std::string, std::string>>;
// Unlike StdMap, this keeps the order of the members and a key that comes twice, which the
// pushed-member rows depend on.
Q_DECLARE_METATYPE(Members)

namespace {

// Copies out what the buffer holds unread, without consuming it. getBuffer() only lends a pointer
// into the buffer's own memory, so the deep copy made by QByteArray is what lets the result
// outlive the buffer.
QByteArray bytesOf(TMemoryBuffer &buffer)
{
    uint8_t *data = nullptr;
    uint32_t size = 0;
    buffer.getBuffer(&data, &size);
    return QByteArray(reinterpret_cast<const char *>(data), int(size));
}

// Writes the bare struct, with no message header around it, through the stock Thrift compact
// protocol, so the expected bytes in the tests start at the first field header.
template <typename T> QByteArray encode(const T &value)
{
    auto buffer = std::make_shared<TMemoryBuffer>();
    TCompactProtocolT<TMemoryBuffer> out(buffer);
    value.write(&out);
    return bytesOf(*buffer);
}

// Reads a bare struct, the counterpart of encode(). The value is not cleared first: whatever the
// caller left in it stays unless read() overwrites it, which argEncoding() uses to check for stale
// content.
template <typename T> void decode(const QByteArray &bytes, T &value)
{
    // Constructed this way the buffer observes the bytes instead of copying them, so they must
    // live until read() returns. The const_cast only satisfies the signature, as nothing is
    // written here.
    auto buffer =
        std::make_shared<TMemoryBuffer>(reinterpret_cast<uint8_t *>(const_cast<char *>(bytes.constData())), uint32_t(bytes.size()));
    KBoundedCompactProtocol in(buffer);
    value.read(&in);
}

/// Gives a test the client's input buffer, to hand it a reply.
class TestCobClient : public ToviServicesCobClient
{
public:
    // The channel is null because the tests only call the send_ and recv_ halves, which work on
    // the client's memory buffers. Starting a full asynchronous call on this client would need a
    // real channel.
    explicit TestCobClient(apache::thrift::protocol::TProtocolFactory *factory)
        : ToviServicesCobClient(nullptr, factory)
    {
    }
    // Writes the bytes into the client's own buffer, which copies them, so a temporary QByteArray
    // may be passed, as the tests do.
    void setReply(const QByteArray &bytes)
    {
        // Empties the buffer first, so that the reply starts at its first byte and nothing from an
        // earlier one is read before it.
        itrans_->resetBuffer();
        itrans_->write(reinterpret_cast<const uint8_t *>(bytes.constData()), uint32_t(bytes.size()));
    }
    QByteArray sentBytes() { return bytesOf(*otrans_); }
};

// These are 14 bytes, which is why the hand-written messages put the length 0e right before the
// name.
const QByteArray kName = QByteArrayLiteral("copilotIpcCall");

/// resultFromPushedMembers() of members gives what resultFromIpcArg() gives for the argument
/// the generated decoder makes of them (each key's last value), JSON length included; empty when
/// it does, else what differs.
QString convertedAsTheirArgument(const Members &members)
{
    ToviPushedMembers views;
    CopilotIpcArg arg;
    // The vector keeps each repeated key, while assigning through argMap[] lets a later value
    // replace an earlier one. With taskId = t0 and then taskId = t1, views holds both and argMap
    // only t1, so both routes must end at t1.
    for (const auto &m : members) {
        views.emplace_back(m.first, m.second);
        arg.argMap[m.first] = m.second;
    }
    // No text has the length -1, so a conversion that leaves its length unset differs from one
    // that measures it.
    qint64 expectedLength = -1, length = -1;
    const tovi::ToviIpcResult expected = resultFromIpcArg(std::move(arg), &expectedLength);
    const tovi::ToviIpcResult got = resultFromPushedMembers(views, &length);
    // State, map and length are compared together and reported as text rather than with QCOMPARE,
    // so that the random test can put its round number in front of the difference.
    if (got.state != expected.state || got.resultMap != expected.resultMap || length != expectedLength)
        return QStringLiteral("state %1, length %2, map %3; expected state %4, length %5, map %6")
            .arg(got.state)
            .arg(length)
            .arg(JsonHelper::convertVariantToString(QVariant(got.resultMap)))
            .arg(expected.state)
            .arg(expectedLength)
            .arg(JsonHelper::convertVariantToString(QVariant(expected.resultMap)));
    return QString();
}
} // namespace

class ToviThriftConvertTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void argEncoding();
    void callMessageEncoding();
    void replyDecoding();
    void replyEncodingMatchesDecoding();
    void replyWithAnySequenceIdAccepted();
    void missingRequiredField_data();
    void missingRequiredField();
    void claimedSizesBoundedByTheMessage_data();
    void claimedSizesBoundedByTheMessage();
    void toStdStringMapValues_data();
    void toStdStringMapValues();
    void toVariantMapGivesStrings();
    void byteOrderMarkAtTheStartIsKept();
    void measuredLengthMatchesWrittenText_data();
    void measuredLengthMatchesWrittenText();
    void measuredLengthMatchesWrittenTextOfRandomBytes();
    void pushedMessageWithEmptyMap();
    void replyResultIsNormalised();
    void normalisedAsNormalisationThenConversion_data();
    void normalisedAsNormalisationThenConversion();
    void pushedMembersConvertAsTheirArgument_data();
    void pushedMembersConvertAsTheirArgument();
    void randomPushedMembersConvertAsTheirArgument();
};

void ToviThriftConvertTest::argEncoding()
{
    CopilotIpcArg arg;
    arg.action = "hi";
    arg.argMap = {{"k", "v"}};
    // field 1, string: header 0x18 (delta 1, type 8), length 2, "hi"
    // field 2, map: header 0x1B (delta 1, type 11), 1 entry, key and value types 0x88, "k", "v"
    // stop 0x00
    QCOMPARE(encode(arg).toHex(' '), QByteArray("18 02 68 69 1b 01 88 01 6b 01 76 00"));

    // An empty map is written with zero entries and no type byte.
    CopilotIpcArg empty;
    // Here 18 00 is the action with length 0, 1b 00 the map with no entries, and the last 00 the
    // stop. Both fields are written even when empty, since the reader insists on both.
    QCOMPARE(encode(empty).toHex(' '), QByteArray("18 00 1b 00 00"));
    // Filled beforehand on purpose: in a fresh struct both fields would be empty even if decoding
    // never touched them.
    CopilotIpcArg back;
    back.action = "x";
    back.argMap = {{"stale", "entry"}};
    decode(encode(empty), back);
    QCOMPARE(back.action, std::string());
    QVERIFY(back.argMap.empty());
}

void ToviThriftConvertTest::callMessageEncoding()
{
    KCompactProtocolFactory factory;
    TestCobClient client(&factory);
    CopilotIpcArg arg;
    arg.action = "a";
    // This half only serialises into the output buffer, where sentBytes() finds the message. The
    // argument's map is empty, so it appears as 1b 00 without a type byte.
    client.send_copilotIpcCall(arg);
    // 0x82 protocol id, 0x21 version 1 | call (1) << 5, sequence id 0, name length 14, name,
    // field 1 struct (0x1C), the struct, stop of the argument struct.
    const QByteArray expected = QByteArray::fromHex("822100") + QByteArray::fromHex("0e") + kName +
        QByteArray::fromHex("1c"
                            "180161"
                            "1b00"
                            "00"
                            "00");
    // Comparing hex text instead of raw bytes makes a mismatch readable in the test's output.
    QCOMPARE(client.sentBytes().toHex(' '), expected.toHex(' '));
}

void ToviThriftConvertTest::replyDecoding()
{
    // 0x41: version 1 | reply (2) << 5; field 0 struct in the long form (0x0C, zigzag id 0);
    // state: 0x15 (delta 1, i32), zigzag 5 = 0x0A; resultMap: 0x1B, 1 entry, 0x88, "k", "v".
    KCompactProtocolFactory factory;
    TestCobClient client(&factory);
    // The success field has id 0, and the short header form can only hold a step of 1 to 15 from
    // the previous id, which also starts at 0. Hence the long form, 0c followed by the id. The two
    // closing 00 bytes end the inner struct and then the outer one.
    client.setReply(QByteArray::fromHex("824100") + QByteArray::fromHex("0e") + kName +
                    QByteArray::fromHex("0c00"
                                        "150a"
                                        "1b0188016b0176"
                                        "00"
                                        "00"));
    CopilotIpcResult result;
    client.recv_copilotIpcCall(result);
    QCOMPARE(result.state, 5);
    // The extra parentheses keep the comma in the initialiser from being taken as a separator of
    // macro arguments.
    QCOMPARE(result.resultMap, (StdMap{{"k", "v"}}));
}

void ToviThriftConvertTest::replyEncodingMatchesDecoding()
{
    // The map stays empty. In the expected bytes, 0c 00 opens the success field, 15 01 is the
    // state, 1b 00 the map, and the two stops end this struct and the one around it.
    CopilotIpcResult r;
    r.state = -1;
    ToviServices_copilotIpcCall_presult presult;
    presult.success = &r;
    presult.__isset.success = true;
    // Negative numbers are zigzag encoded: -1 -> 1.
    QCOMPARE(encode(presult).toHex(' '), QByteArray("0c 00 15 01 1b 00 00 00"));
}

void ToviThriftConvertTest::replyWithAnySequenceIdAccepted()
{
    KCompactProtocolFactory factory;
    TestCobClient client(&factory);
    // Differs from the reply in replyDecoding() in its third byte, the sequence id 7, although no
    // call with that number was sent. The state byte 02 is zigzag for 1.
    client.setReply(QByteArray::fromHex("824107") + QByteArray::fromHex("0e") + kName +
                    QByteArray::fromHex("0c00"
                                        "1502"
                                        "1b00"
                                        "00"
                                        "00"));
    CopilotIpcResult result;
    client.recv_copilotIpcCall(result);
    QCOMPARE(result.state, 1);
}

void ToviThriftConvertTest::missingRequiredField_data()
{
    // The rows are bare structs. 15 0a 00 is a state of 5 and then the stop; 2b 00 00 steps
    // straight to field 2, an empty map, and stops, so field 1 never appears.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("isArg");
    QTest::addRow("result without resultMap") << QByteArray::fromHex("150a00") << false;
    QTest::addRow("result without state") << QByteArray::fromHex("2b0000") << false;
    QTest::addRow("arg without argMap") << QByteArray::fromHex("18016100") << true;
    QTest::addRow("arg without action") << QByteArray::fromHex("2b0000") << true;
}

void ToviThriftConvertTest::missingRequiredField()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, isArg);
    try {
        // The bytes alone do not tell which struct is meant: 2b 00 00 is used for both, as each
        // has its map as field 2 and a required field 1.
        if (isArg) {
            CopilotIpcArg arg;
            decode(bytes, arg);
        } else {
            CopilotIpcResult result;
            decode(bytes, result);
        }
        QFAIL("decoded a struct that lacks a required field");
    } catch (const TProtocolException &e) {
        // The type is checked as well, since a truncated or oversized input would also raise a
        // TProtocolException or another Thrift exception, but for a different reason.
        QCOMPARE(int(e.getType()), int(TProtocolException::INVALID_DATA));
    }
}

void ToviThriftConvertTest::claimedSizesBoundedByTheMessage_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // A call whose name claims 1 500 000 000 bytes (varint 80 de a0 cb 05), in eight bytes.
    QTest::addRow("string of 1.5 GB") << QByteArray::fromHex("82210080dea0cb05");
    // A newChatMsg whose map claims 926 258 176 entries (varint 80 a8 d6 b9 03).
    QTest::addRow("map of 900 million entries") << (QByteArray::fromHex("822100") + QByteArray::fromHex("0a") + QByteArray("newChatMsg") +
                                                    QByteArray::fromHex("1c1800"
                                                                        "1b"
                                                                        "80a8d6b903"
                                                                        "88"));
}

void ToviThriftConvertTest::claimedSizesBoundedByTheMessage()
{
    QFETCH(QByteArray, bytes);
    // The buffer observes the row's bytes, which outlive it in this function, and holds exactly
    // the message, so a claimed size can be measured against what is really there.
    auto buffer = std::make_shared<TMemoryBuffer>(reinterpret_cast<uint8_t *>(bytes.data()), uint32_t(bytes.size()));
    KCompactProtocolFactory factory;
    std::shared_ptr<apache::thrift::protocol::TProtocol> in = factory.getProtocol(buffer);
    try {
        std::string name;
        apache::thrift::protocol::TMessageType type;
        int32_t seqid = 0;
        // The row with the huge string fails here already, as the claimed length belongs to the
        // message name. The row with the huge map gets past this and fails in args.read() below.
        in->readMessageBegin(name, type, seqid);
        ToviServices_newChatMsg_args args;
        args.read(in.get());
        QFAIL("read a message that claims more than it holds");
    } catch (const TProtocolException &e) {
        // SIZE_LIMIT shows that the claim itself was refused, rather than the data running out
        // while entries were being read or memory being reserved for them.
        QCOMPARE(int(e.getType()), int(TProtocolException::SIZE_LIMIT));
    }
}

void ToviThriftConvertTest::toStdStringMapValues_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("text");
    QTest::addRow("integer") << QVariant(5) << QStringLiteral("5");
    QTest::addRow("boolean") << QVariant(true) << QStringLiteral("true");
    QTest::addRow("string") << QVariant(QStringLiteral("héllo")) << QStringLiteral("héllo");
    QTest::addRow("JSON object") << QVariant(QJsonObject{{QStringLiteral("a"), 1}}) << QStringLiteral(R"({"a":1})");
    QTest::addRow("JSON value holding an object")
        << QVariant(QJsonValue(QJsonObject{{QStringLiteral("b"), true}})) << QStringLiteral(R"({"b":true})");
    // A QJsonValue holding a string gives the text of an empty object, not the string, unlike the
    // plain QString row above.
    QTest::addRow("JSON value holding a string") << QVariant(QJsonValue(QStringLiteral("text"))) << QStringLiteral("{}");
    // From here on the values have no text form: the key is kept, with an empty string as its
    // value.
    QTest::addRow("list") << QVariant(QVariantList{1, 2}) << QString();
    QTest::addRow("nested map") << QVariant(QVariantMap{{QStringLiteral("x"), 1}}) << QString();
    QTest::addRow("JSON array") << QVariant(QJsonArray{1}) << QString();
}

void ToviThriftConvertTest::toStdStringMapValues()
{
    QFETCH(QVariant, value);
    QFETCH(QString, text);
    const ToviStdStringMap out = toStdStringMap(QVariantMap{{QStringLiteral("key"), value}});
    // Checked before at() below, which would throw on a missing key. It also shows that a value
    // without a text form does not drop its entry.
    QCOMPARE(out.size(), size_t(1));
    QCOMPARE(QString::fromStdString(out.at("key")), text);
}

void ToviThriftConvertTest::toVariantMapGivesStrings()
{
    const QVariantMap out = toVariantMap({{"a", "1"}, {"ü", "ß"}});
    QCOMPARE(out.size(), 2);
    // The type is checked separately, because toString() would give "1" for an integer as well.
    QCOMPARE(out.value(QStringLiteral("a")).userType(), int(QMetaType::QString));
    QCOMPARE(out.value(QStringLiteral("a")).toString(), QStringLiteral("1"));
    QCOMPARE(out.value(QStringLiteral("ü")).toString(), QStringLiteral("ß"));
    QVERIFY(toStdStringMap(QVariantMap()).empty());
}

void ToviThriftConvertTest::byteOrderMarkAtTheStartIsKept()
{
    // The server's text reaches the caller as it was written, a leading U+FEFF included.
    const QVariantMap out = toVariantMap(StdMap{{"data", "\xef\xbb\xbfhello"}, {"inner", "a\xef\xbb\xbf"}});
    // QString::fromUtf8() drops a byte-order mark at the start of its input, so a conversion that
    // simply called it on the whole text would fail here.
    QCOMPARE(out.value(QStringLiteral("data")).toString(), QStringLiteral("\ufeffhello"));
    // Anywhere but at the start, the mark is an ordinary character to the decoder, so this value
    // guards against a change that strips it everywhere.
    QCOMPARE(out.value(QStringLiteral("inner")).toString(), QStringLiteral("a\ufeff"));
}

void ToviThriftConvertTest::measuredLengthMatchesWrittenText_data()
{
    QTest::addColumn<StdMap>("map");

    std::string controls;
    // Starts at 0, so the string includes a NUL. Appending single characters keeps it, where
    // building from a C string would end there. The row below uses these 32 characters as both key
    // and value.
    for (char c = 0; c < 0x20; ++c)
        controls += c;
    QTest::addRow("empty") << StdMap();
    // The values have 7, 8 and 9 bytes, so they end just before, at and just after a group of
    // eight.
    QTest::addRow("plain ASCII, lengths around eight")
        << StdMap{{"a", "1234567"}, {"bb", "12345678"}, {"ccc", "123456789"}, {"data", R"({"text":"hello world, plain"})"}};
    // The quote in q is the first byte of its group and the backslash in r the last. The value t
    // is given its length, 11, because it contains a NUL at which a plain literal would be cut.
    QTest::addRow("escapes in every position of eight")
        << StdMap{{"q", "\"abcdefg"}, {"r", "abcdefg\\"}, {"s", "abc\"defgh\\ijklmnop\""}, {"t", std::string("ab\0cdefghij", 11)}};
    QTest::addRow("every control character") << StdMap{{controls, controls}};
    // JSON requires no escape for either character. The literal is split because the digits after
    // \x7f would otherwise be read as part of the escape.
    QTest::addRow("slash and DEL") << StdMap{{"k",
                                              "abcdefg/\x7f/\x7f"
                                              "12345678"}};
    // The first eight bytes are plain ASCII, and the accented and Chinese characters come in what
    // follows, where bytes and characters no longer match one to one.
    QTest::addRow("non-ASCII after eight plain bytes") << StdMap{{"k", "abcdefghcaf\xc3\xa9 \xe4\xbd\xa0\xe5\xa5\xbd"}};
    // Four bytes of UTF-8 become two UTF-16 units in a QString, a surrogate pair, so counting
    // characters or bytes would both be off.
    QTest::addRow("four-byte UTF-8") << StdMap{{"k", "\xf0\x9f\x98\x80 smile"}};
    QTest::addRow("byte-order mark at the start") << StdMap{{"k", "\xef\xbb\xbf{\"a\":1}"}, {"\xef\xbb\xbfkey", "v"}};
    // FF and FE never occur in UTF-8, C3 lacks its second byte, and ED A0 80 encodes a lone
    // surrogate, which UTF-8 forbids.
    QTest::addRow("invalid UTF-8") << StdMap{{"k", "ab\xff\xfe\xc3"}, {"l", "\xed\xa0\x80"}};
    // Both keys decode to U+FFFD: the map made holds one member.
    QTest::addRow("keys that decode alike") << StdMap{{"\xff", "first"}, {"\xfe", "second"}};
}

void ToviThriftConvertTest::measuredLengthMatchesWrittenText()
{
    // The statistics count the text the JSON writer makes of the map: the length measured while
    // the map is made must be that count exactly.
    QFETCH(StdMap, map);
    qint64 length = -1;
    const QVariantMap out = toVariantMap(map, &length);
    // Asking for the length must not change the map that is made.
    QCOMPARE(out, toVariantMap(map));
    QCOMPARE(length, qint64(JsonHelper::convertVariantToString(QVariant(out)).size()));
}

void ToviThriftConvertTest::measuredLengthMatchesWrittenTextOfRandomBytes()
{
    // Pieces drawn mostly from what changes the length: escapes, controls, bytes beyond ASCII
    // (valid sequences and stray ones), at every position of the eight bytes counted together.
    const char *const pool[] = {
        "a",    "Z",    " ", "\"", "\\", "/", "\x01", "\n", "\t", "\x1f", "\x7f", "\xc3\xa9", "\xe4\xbd\xa0", "\xf0\x9f\x98\x80",
        "\xff", "\xc3", "#", "]"};
    // The fixed seed makes every run draw the same texts, so a reported round can be reproduced.
    QRandomGenerator random(20261224);
    auto randomText = [&] {
        std::string text;
        // Gives 0 to 39 pieces, so empty keys and values occur too. About one piece in three comes
        // from the pool; the others are the five-byte word "plain", which shifts the special
        // pieces to different places within the groups of eight.
        const int pieces = random.bounded(40);
        for (int i = 0; i < pieces; ++i)
            text += random.bounded(3) == 0 ? pool[random.bounded(int(sizeof(pool) / sizeof(pool[0])))] : "plain";
        return text;
    };
    for (int round = 0; round < 3000; ++round) {
        StdMap map;
        // Up to three members are drawn, but the map can hold fewer, as equal keys fall together.
        const int members = random.bounded(4);
        for (int i = 0; i < members; ++i)
            map[randomText()] = randomText();
        qint64 length = -1;
        const QVariantMap out = toVariantMap(map, &length);
        const qint64 written = JsonHelper::convertVariantToString(QVariant(out)).size();
        if (length != written)
            QFAIL(qPrintable(QStringLiteral("round %1: measured %2, written %3: %4")
                                 .arg(round)
                                 .arg(length)
                                 .arg(written)
                                 .arg(JsonHelper::convertVariantToString(QVariant(out)))));
    }
}

void ToviThriftConvertTest::pushedMessageWithEmptyMap()
{
    CopilotIpcArg pushed;
    pushed.action = "anything";
    const tovi::ToviIpcResult r = resultFromIpcArg(pushed);
    QCOMPARE(r.state, 0);
    // Only what normalisation adds for state 0.
    const QVariantMap expected{
        {QStringLiteral("data"), QString()}, {QStringLiteral("error_code"), QString()}, {QStringLiteral("error_message"), QString()}};
    // The whole map is compared, so an added msg_finished or a trace of the action would fail the
    // test.
    QCOMPARE(r.resultMap, expected);
}

void ToviThriftConvertTest::replyResultIsNormalised()
{
    CopilotIpcResult reply;
    // With a failed state and an empty map, normalisation has to supply the error code, the
    // message and msg_finished itself. For state 0, as in the test above, the error fields are
    // added empty and msg_finished is not added.
    reply.state = 1;
    const tovi::ToviIpcResult r = resultFromIpcResult(reply);
    QCOMPARE(r.state, 1);
    QCOMPARE(r.resultMap.value(QStringLiteral("error_code")).toString(), QStringLiteral("400"));
    QCOMPARE(r.resultMap.value(QStringLiteral("error_message")).toString(), QStringLiteral("FailedOnIpcUnconnected"));
    QCOMPARE(r.resultMap.value(QStringLiteral("msg_finished")).toString(), QStringLiteral("true"));
}

void ToviThriftConvertTest::normalisedAsNormalisationThenConversion_data()
{
    QTest::addColumn<StdMap>("map");
    QTest::addColumn<int>("state");

    const std::string prose = "The quarterly figures show a steady rise in revenue, driven by the new tier. ";
    // Three times 77 bytes make 231, enough for the longest prefix of 200 taken below; one
    // sentence alone would be cut short by substr().
    const std::string filler = prose + prose + prose;
    QTest::addRow("plain text") << StdMap{{"data", filler}, {"taskId", "t"}} << 0;
    QTest::addRow("no data") << StdMap{{"taskId", "t"}} << 0;
    QTest::addRow("empty data") << StdMap{{"data", ""}} << 0;
    QTest::addRow("failed state") << StdMap{{"data", R"({"code":7,"msg":"no"})"}} << 3;
    // The offset is the length of the padding text. In the JSON rows eight bytes come before it
    // and two after, so the quote that opens the following name is at offset + 10: byte 10 for
    // offset 0, byte 26 for 16.
    for (int offset : {0, 1, 15, 16, 17, 31, 40, 200}) {
        const std::string before = filler.substr(0, size_t(offset));
        QTest::addRow("envelope with an error, code after %d bytes", offset)
            << StdMap{{"data", "{\"pad\":\"" + before + "\",\"code\":7,\"msg\":\"refused\",\"data\":{}}"}} << 0;
        QTest::addRow("envelope, code after %d bytes", offset)
            << StdMap{{"data", "{\"pad\":\"" + before + "\",\"code\":0,\"msg\":\"\",\"data\":{\"a\":1}}"}} << 0;
        QTest::addRow("msg_failed after %d bytes", offset)
            << StdMap{{"data", "{\"pad\":\"" + before + "\",\"msg_failed\":true,\"msg_fail_reason\":\"busy\"}"}} << 0;
        QTest::addRow("escaped name after %d bytes", offset)
            << StdMap{{"data", "{\"pad\":\"" + before + "\",\"\\u0063ode\":9,\"msg\":\"x\"}"}} << 0;
        QTest::addRow("name beyond ASCII after %d bytes", offset)
            << StdMap{{"data", "{\"pad\":\"" + before + "\xc3\xa9\",\"code\":5,\"msg\":\"x\"}"}} << 0;
        // The words occur here in running text that is not JSON, so they must not be taken for an
        // envelope's names.
        QTest::addRow("code unquoted after %d bytes", offset) << StdMap{{"data", before + "code msg_failed" + filler}} << 0;
    }
    std::string large;
    // Stops at 65 sentences, 5005 bytes.
    while (large.size() < 5000)
        large += prose;
    QTest::addRow("large envelope") << StdMap{{"data", "{\"code\":0,\"msg\":\"\",\"data\":{\"text\":\"" + large + "\"}}"}} << 0;
    QTest::addRow("large envelope with an error")
        << StdMap{{"data", "{\"code\":12,\"msg\":\"no\",\"data\":{\"text\":\"" + large + "\"}}"}, {"taskId", "t"}} << 0;
    // This code belongs to the inner object, not to the envelope, even though it appears near the
    // start of the text.
    QTest::addRow("large text, a nested code at its start") << StdMap{{"data", "{\"inner\":{\"code\":1},\"text\":\"" + large + "\"}"}} << 0;
    QTest::addRow("large text, code after its start") << StdMap{{"data", "{\"text\":\"" + large + "\",\"code\":3}"}} << 0;
    QTest::addRow("large plain text") << StdMap{{"data", "{\"text\":\"" + large + "\"}"}} << 0;
    QTest::addRow("invalid UTF-8 before the envelope's code")
        << StdMap{{"data", "{\"pad\":\"\xff" + filler + "\",\"code\":4,\"msg\":\"m\"}"}} << 0;
}

void ToviThriftConvertTest::normalisedAsNormalisationThenConversion()
{
    // A pushed message and a reply are decoded with what the decoding found in "data" standing
    // in for normalisation's own look at it: the map must be what normalising, then converting,
    // makes, and so must the measured length.
    QFETCH(StdMap, map);
    QFETCH(int, state);
    // The reference takes the plain route: normalise the map of std::strings first, then convert
    // the outcome. It is computed once, and all the shorter routes below are held against it.
    const QVariantMap expected = toVariantMap(ToviClientUtil::normalizeResultMap(map, state));

    CopilotIpcResult reply;
    reply.state = state;
    reply.resultMap = map;
    qint64 replyLength = -1;
    const tovi::ToviIpcResult fromReply = resultFromIpcResult(std::move(reply), &replyLength);
    QCOMPARE(fromReply.resultMap, expected);
    QCOMPARE(replyLength, qint64(JsonHelper::convertVariantToString(QVariant(expected)).size()));

    // A pushed message carries no state and converts with state 0, so the rows with another state
    // can only be checked as replies.
    if (state == 0) {
        CopilotIpcArg arg;
        arg.argMap = map;
        qint64 argLength = -1;
        QCOMPARE(resultFromIpcArg(std::move(arg), &argLength).resultMap, expected);
        QCOMPARE(argLength, replyLength);

        // Built from a std::map, these members are sorted and each key occurs once; repeated keys
        // are left to pushedMembersConvertAsTheirArgument().
        ToviPushedMembers members;
        for (const auto &entry : map)
            members.emplace_back(entry.first, entry.second);
        qint64 pushedLength = -1;
        QCOMPARE(resultFromPushedMembers(members, &pushedLength).resultMap, expected);
        QCOMPARE(pushedLength, replyLength);
    }
}

void ToviThriftConvertTest::pushedMembersConvertAsTheirArgument_data()
{
    QTest::addColumn<Members>("members");
    QTest::addRow("a piece") << Members{{"taskId", "t1"}, {"data", "{\"text\":\"a piece\"}"}, {"msg_finished", "false"}};
    QTest::addRow("nothing") << Members{};
    QTest::addRow("a key twice") << Members{{"taskId", "t0"}, {"data", "{}"}, {"taskId", "t1"}};
    // Only the last "data" counts, so the error in the envelope must show in the result here. In
    // the next row the order is reversed and the envelope must leave no trace.
    QTest::addRow("data twice, the last an envelope") << Members{{"data", "{}"}, {"data", "{\"code\":7,\"msg\":\"no\",\"data\":{}}"}};
    QTest::addRow("data twice, the first an envelope") << Members{{"data", "{\"code\":7,\"msg\":\"no\",\"data\":{}}"}, {"data", "{}"}};
    QTest::addRow("an error code") << Members{{"taskId", "t1"}, {"error_code", "17"}, {"msg_finished", "false"}};
    QTest::addRow("an error code, no msg_finished") << Members{{"error_code", "17"}, {"error_message", "why"}};
    // The key is there but its value is empty, which separates a test for the key from a test for
    // its content.
    QTest::addRow("an empty error code") << Members{{"error_code", ""}, {"msg_finished", "false"}};
    QTest::addRow("an envelope") << Members{{"data", "{\"code\":0,\"data\":{\"text\":\"x\"}}"}};
    // The 100 letters put the code and message well behind the start of the text, after the nested
    // data.
    QTest::addRow("an envelope naming its code last")
        << Members{{"data", "{\"data\":{\"text\":\"" + std::string(100, 'x') + "\"},\"msg\":\"late\",\"code\":3}"}};
    QTest::addRow("a failed piece") << Members{{"data", "{\"msg_failed\":true,\"msg_fail_reason\":\"r\"}"}};
    QTest::addRow("an escape") << Members{{"data", "{\"\\u0063ode\":3}"}};
    QTest::addRow("text beyond ASCII") << Members{{"data", "{\"text\":\"\xe4\xbd\xa0\xe5\xa5\xbd\"}"}, {"taskId", "\xef\xbb\xbft"}};
    QTest::addRow("bytes that are not UTF-8") << Members{{"data", "\xff\xfe"}, {"x", "\xc3"}};
    QTest::addRow("keys that are not ASCII") << Members{{"\xff", "a"}, {"\xfe", "b"}, {"\xc3\xa9", "c"}};
    // The keys differ as bytes, but each decodes to k followed by U+FFFD, so two members of the
    // argument meet in one entry, and both routes must keep the same one.
    QTest::addRow("keys that decode alike") << Members{{"k\xff", "a"}, {"k\xfe", "b"}};
    // The key is the mark followed by "data", so as bytes it is not the key "data". The literal is
    // split because d and a are hex digits and would be read as part of the \xbf escape.
    QTest::addRow("a key written with a byte-order mark") << Members{{"\xef\xbb\xbf"
                                                                      "data",
                                                                      "{}"}};
    Members many;
    // Forty members over thirty keys: k0 to k9 come twice, so i = 30 gives k0 the value 30 in
    // place of 0.
    for (int i = 0; i < 40; ++i)
        many.emplace_back("k" + std::to_string(i % 30), std::to_string(i));
    QTest::addRow("many members, some twice") << many;
    Members sixteen;
    // Even numbers go to "data" and odd ones to keys of their own. "data" thus takes the values 0,
    // 2, up to 14, of which 14 must remain, among nine distinct keys.
    for (int i = 0; i < 16; ++i)
        sixteen.emplace_back(i % 2 ? "key" + std::to_string(i) : "data", std::to_string(i));
    QTest::addRow("sixteen members, data eight times") << sixteen;
}

void ToviThriftConvertTest::pushedMembersConvertAsTheirArgument()
{
    QFETCH(Members, members);
    // Success is an empty string, so a failing comparison prints the description of what differs.
    QCOMPARE(convertedAsTheirArgument(members), QString());
}

void ToviThriftConvertTest::randomPushedMembersConvertAsTheirArgument()
{
    // Maps drawn from the keys normalisation reads and texts that make it read, or not.
    const char *const keys[] = {"data", "error_code", "error_message", "msg_finished", "taskId", "text", "\xc3\xa9", "", "\xff"};
    const char *const values[] = {"",
                                  "true",
                                  "false",
                                  "17",
                                  "{}",
                                  "{\"text\":\"x\"}",
                                  "{\"code\":0,\"data\":{\"a\":1}}",
                                  "{\"code\":\"5\",\"msg\":\"m\"}",
                                  "{\"msg_failed\":true}",
                                  "{\"\\u0063ode\":1}",
                                  "\xef\xbb\xbf{}",
                                  "\xe4\xbd\xa0",
                                  "\xff",
                                  "\"\\\n"};
    QRandomGenerator random(2027);
    for (int round = 0; round < 3000; ++round) {
        Members members;
        // Up to 19 members are drawn from nine keys, so any round with ten or more must repeat a
        // key, and an empty list occurs as well.
        const int count = random.bounded(20);
        for (int i = 0; i < count; ++i)
            members.emplace_back(keys[random.bounded(int(sizeof(keys) / sizeof(keys[0])))],
                                 values[random.bounded(int(sizeof(values) / sizeof(values[0])))]);
        const QString differs = convertedAsTheirArgument(members);
        if (!differs.isEmpty())
            QFAIL(qPrintable(QStringLiteral("round %1: %2").arg(round).arg(differs)));
    }
}

TOVI_TEST_MAIN(ToviThriftConvertTest)
#include "tovithriftconverttest.moc"
