// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "benchclients.h"

#include "bench/benchreceiver.h"

#include "ipc/tovipushreader.h"

#include <toviclient/tovitypes.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QVariantMap>

#include <cstdio>
#include <exception>
#include <string_view>

using apache::thrift::protocol::TMessageType;
using lumo::toviipc::CopilotIpcArg;
using lumo::toviipc::CopilotIpcResult;

// Runs three kinds of client against a benchmark server over a local socket. They share one read
// loop, which cuts the incoming bytes into frames, hands each to the subclass's onFrame, and
// writes the gathered push answers when it ends. The floor client decodes and counts, the
// competent client also converts each result and queues it to a receiver, and the round-trip
// client sends its next call from the handler of the last reply. open() comes first, then start();
// the two streaming clients also need go() once their streams are ready.
std::map<std::string, std::string> streamOptions(const StreamSpec &spec)
{
    return {{"count", std::to_string(spec.count)},
            {"size", std::to_string(spec.payload.bytes)},
            {"envelope", spec.payload.envelope ? "1" : "0"},
            {"paced", spec.paced ? "1" : "0"},
            {"group", std::to_string(spec.group)}};
}

namespace {
/// What the socket reads ahead of the client while small frames arrive; a larger frame is read
/// whole. Unbounded, every read of a streamed answer would allocate a buffer of what the kernel
/// holds.
constexpr qint64 kReadAhead = 16 * 1024;
} // namespace

BenchSocketClient::BenchSocketClient(const QElapsedTimer *clock)
    : m_clock(clock)
{
    connect(&m_socket, &QLocalSocket::readyRead, this, &BenchSocketClient::onReadyRead);
}

BenchSocketClient::~BenchSocketClient()
{
    close();
}

bool BenchSocketClient::open(const QString &socketPath)
{
    // Bytes of an unfinished frame from an earlier connection would otherwise be joined to the
    // first bytes of this one.
    m_reader.clear();
    // -1 equals no size used here, so the setReadAhead call below does reach the socket.
    m_readAhead = -1;
    m_socket.connectToServer(socketPath);
    setReadAhead(kReadAhead);
    return m_socket.state() == QLocalSocket::ConnectedState;
}

void BenchSocketClient::close()
{
    // Cut off first, so that nothing the socket emits while aborting enters onReadyRead; connected
    // again afterwards so that open() can be called once more.
    disconnect(&m_socket, nullptr, this, nullptr);
    m_socket.abort();
    connect(&m_socket, &QLocalSocket::readyRead, this, &BenchSocketClient::onReadyRead);
}

void BenchSocketClient::send(const QByteArray &frame)
{
    m_socket.write(frame);
    m_socket.flush();
}

void BenchSocketClient::call(const char *action, const std::string &taskId, std::map<std::string, std::string> argMap)
{
    CopilotIpcArg arg;
    arg.action = action;
    arg.argMap = std::move(argMap);
    // Set after the move, so this identifier replaces a "taskId" the caller may have put in the
    // map.
    arg.argMap["taskId"] = taskId;
    send(m_encoder.call("copilotIpcCall", arg, 0));
}

void BenchSocketClient::answerPush(int32_t seqid)
{
    // Built once, as the answers to pushes differ only in their sequence number.
    static const CopilotIpcResult answer = [] {
        CopilotIpcResult a;
        a.state = 0;
        return a;
    }();
    // Only appended here; flushAnswers writes it when the current read ends.
    m_encoder.appendReply("newChatMsg", answer, seqid, &m_answers);
}

void BenchSocketClient::setReadAhead(qint64 size)
{
    if (m_readAhead != size) {
        m_readAhead = size;
        m_socket.setReadBufferSize(size);
    }
}

void BenchSocketClient::flushAnswers()
{
    if (m_answers.empty())
        return;
    m_socket.write(m_answers.data(), qint64(m_answers.size()));
    m_socket.flush();
    m_answers.clear();
}

void BenchSocketClient::onReadyRead()
{
    // Reading goes on until the socket has nothing left, so the answers to several blocks leave in
    // one write.
    for (;;) {
        const qint64 available = m_socket.bytesAvailable();
        if (available <= 0)
            break;
        const qint64 got = m_socket.read(m_reader.prepare(available), available);
        if (got <= 0)
            break;
        // read() may return fewer bytes than were asked for, so the reader is told the real count.
        m_reader.commit(got);
        // Decoding can throw, and an exception must not pass through Qt's event loop, which called
        // this slot.
        try {
            while (m_reader.next() == KFrameReader::FrameReady) {
                if (!onFrame(m_reader.frameData(), m_reader.frameSize())) {
                    // Answers gathered before the stop are still written.
                    flushAnswers();
                    return;
                }
            }
        } catch (const std::exception &e) {
            std::fprintf(stderr, "tovibench: unreadable message from the server: %s\n", e.what());
            close();
            return;
        }
        // The limit follows the frame still being received: with 100000 bytes pending it becomes
        // 0, which Qt takes as unlimited; at 16384 or less it returns to 16384.
        setReadAhead(m_reader.pendingFrameSize() > quint32(kReadAhead) ? 0 : kReadAhead);
    }
    flushAnswers();
}

// ---- FloorStreamClient ----

void FloorStreamClient::start(const std::string &taskPrefix, const StreamSpec &spec)
{
    accepted = pushes = 0;
    // Four tasks of 1000 chunks give 4000; the first result of each stream is counted in accepted
    // instead.
    expected = spec.group * spec.count;
    lastNs = -1;
    for (int i = 0; i < spec.group; ++i)
        call(BenchWire::Action::Stream, taskPrefix + "-" + std::to_string(i), streamOptions(spec));
}

void FloorStreamClient::go()
{
    // onFrame counts each frame that is not a call as accepted, a reply to this request included,
    // so accepted tells readiness only before go().
    call(BenchWire::Action::Go, "floor-go");
}

bool FloorStreamClient::onFrame(const char *data, quint32 size)
{
    // A piece is read where its frame lies, as the library reads it; anything else through Thrift.
    if (readPlainPush(reinterpret_cast<const uint8_t *>(data), size, &m_piece)) {
        checksum += m_piece.members.size();
        answerPush(m_piece.seqid);
        // Overwritten by each push, so after the run it holds the time of the last one.
        lastNs = m_clock->nsecsElapsed();
        ++pushes;
        return true;
    }
    std::string name;
    TMessageType type;
    int32_t seqid = 0;
    m_decoder.begin(data, size, name, type, seqid);
    // A push is the server calling the client; other message types are decoded as replies to
    // copilotIpcCall.
    if (type == apache::thrift::protocol::T_CALL) {
        lumo::toviipc::ToviServices_newChatMsg_args args;
        args.read(m_decoder.protocol());
        m_decoder.end();
        checksum += args.arg.argMap.size();
        answerPush(seqid);
        lastNs = m_clock->nsecsElapsed();
        ++pushes;
    } else {
        CopilotIpcResult result;
        lumo::toviipc::ToviServices_copilotIpcCall_presult reply;
        // The presult type writes through this pointer, so it must be set before read().
        reply.success = &result;
        reply.read(m_decoder.protocol());
        m_decoder.end();
        checksum += result.resultMap.size();
        ++accepted;
    }
    return true;
}

// ---- CompetentClient ----

namespace {

/// The keys every result carries and the texts of its flags, shared rather than decoded again.
QString sharedOrDecoded(std::string_view s)
{
    static const QString known[] = {QStringLiteral("data"), QStringLiteral("msg_finished"), QStringLiteral("taskId"),
                                    QStringLiteral("true"), QStringLiteral("false")};
    for (const QString &k : known) {
        // The length test spares most comparisons: "true" has 4 bytes, so only "data" and "true"
        // are compared by content.
        if (k.size() == int(s.size()) && QLatin1String(s.data(), int(s.size())) == k)
            return k;
    }
    return QString::fromUtf8(s.data(), int(s.size()));
}

/// The skip-parse rule: text in which neither "code" nor "msg_failed" appears between quotes, and
/// no \u escape could spell one, holds neither member.
bool mayHoldErrorMembers(std::string_view text)
{
    return text.find("\"code\"") != std::string_view::npos || text.find("\"msg_failed\"") != std::string_view::npos ||
        text.find("\\u") != std::string_view::npos;
}

} // namespace

void CompetentClient::start(const std::string &taskPrefix, const StreamSpec &spec, const std::vector<BenchReceiver *> &receivers)
{
    for (size_t i = 0; i < receivers.size(); ++i) {
        const std::string taskId = taskPrefix + "-" + std::to_string(i);
        // The slot is found once, when the receiver is registered, not for every result.
        const int slot = receivers[i]->metaObject()->indexOfMethod("onResult(QString,tovi::ToviIpcResult)");
        // Stored before the request is sent, so the route exists when results come. A receiver
        // without this slot gets index -1, and deliver() drops its results.
        m_routes.insert(QString::fromStdString(taskId), Route{receivers[i], slot});
        call(BenchWire::Action::Stream, taskId, streamOptions(spec));
    }
}

void CompetentClient::go()
{
    call(BenchWire::Action::Go, "competent-go");
}

bool CompetentClient::onFrame(const char *data, quint32 size)
{
    tovi::ToviIpcResult result;
    // The members as the generated decoder keeps them (in key order, a repeated key's last value),
    // viewed where they lie: a piece read in place, as the library reads it, or the strings of a
    // message Thrift decoded.
    std::map<std::string_view, std::string_view> map;
    // Declared out here because map only views these strings; they must live until deliverMap
    // returns.
    std::map<std::string, std::string> decoded;
    if (readPlainPush(reinterpret_cast<const uint8_t *>(data), size, &m_piece)) {
        answerPush(m_piece.seqid);
        // A push is taken as a success; only a reply brings a state of its own.
        result.state = 0;
        for (const auto &member : m_piece.members)
            map[member.first] = member.second;
        return deliverMap(map, std::move(result));
    }
    std::string name;
    TMessageType type;
    int32_t seqid = 0;
    m_decoder.begin(data, size, name, type, seqid);
    if (type == apache::thrift::protocol::T_CALL) {
        lumo::toviipc::ToviServices_newChatMsg_args args;
        args.read(m_decoder.protocol());
        m_decoder.end();
        answerPush(seqid);
        result.state = 0;
        decoded.swap(args.arg.argMap);
    } else {
        CopilotIpcResult reply;
        lumo::toviipc::ToviServices_copilotIpcCall_presult presult;
        presult.success = &reply;
        presult.read(m_decoder.protocol());
        m_decoder.end();
        result.state = reply.state;
        decoded.swap(reply.resultMap);
    }
    // The source is already in key order, so the end is the right hint and no search is needed.
    for (const auto &entry : decoded)
        map.emplace_hint(map.end(), entry.first, entry.second);
    return deliverMap(map, std::move(result));
}

bool CompetentClient::deliverMap(const std::map<std::string_view, std::string_view> &map, tovi::ToviIpcResult &&result)
{
    QString taskId;
    QString errorCode, errorMessage;
    QVariantMap &out = result.resultMap;
    for (const auto &entry : map) {
        QString value = sharedOrDecoded(entry.second);
        if (entry.first == "taskId")
            taskId = value;
        // In key order: each entry goes in at the end.
        out.insert(out.cend(), sharedOrDecoded(entry.first), QVariant(std::move(value)));
    }
    const auto dataIt = map.find("data");
    if (result.state != 0) {
        // The benchmark's server answers every call with state 0; a failed state would read
        // nothing of "data".
        errorCode = QStringLiteral("400");
        errorMessage = QStringLiteral("state %1").arg(result.state);
    } else if (dataIt != map.end() && mayHoldErrorMembers(dataIt->second)) {
        // fromRawData does not copy; the bytes stay in the frame or in decoded throughout the
        // parse. Text that is no JSON object gives an empty one, so no error is found and "data"
        // stays as it came.
        const QJsonObject outer =
            QJsonDocument::fromJson(QByteArray::fromRawData(dataIt->second.data(), int(dataIt->second.size()))).object();
        QJsonObject payload = outer;
        // {"code":0,"data":{"a":1}} is unwrapped to {"a":1}. With code 7 the error code becomes
        // "7", and "data" is still replaced by the inner object, or by {} when there is none.
        if (outer.contains(QLatin1String("code"))) {
            const int code = outer.value(QLatin1String("code")).toInt();
            if (code != 0) {
                errorCode = QString::number(code);
                errorMessage = outer.value(QLatin1String("msg")).toString();
            }
            payload = outer.value(QLatin1String("data")).toObject();
            out.insert(QStringLiteral("data"), QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact)));
        }
        // A non-zero envelope code takes precedence: msg_failed is looked at only while no error
        // is set.
        if (errorCode.isEmpty() && payload.value(QLatin1String("msg_failed")).toBool()) {
            errorCode = QStringLiteral("500");
            errorMessage = outer.value(QLatin1String("msg_fail_reason")).toString();
        }
    }
    // An error ends the stream for the receiver, even if the server sent "false" here.
    if (!errorCode.isEmpty())
        out.insert(QStringLiteral("msg_finished"), QStringLiteral("true"));
    // Both error keys are present in each delivered result, and empty when there was no error.
    out.insert(QStringLiteral("error_code"), errorCode);
    out.insert(QStringLiteral("error_message"), errorMessage);
    deliver(taskId, std::move(result));
    return true;
}

void CompetentClient::deliver(const QString &taskId, tovi::ToviIpcResult &&result) const
{
    const auto route = m_routes.constFind(taskId);
    // Dropped without a word: an unknown task, a receiver destroyed meanwhile (its QPointer is
    // then null), or a missing slot.
    if (route == m_routes.constEnd() || !route->receiver || route->slot < 0)
        return;
    // A plain pointer is enough in the lambda, as Qt discards a queued call when its context
    // object is destroyed.
    QObject *receiver = route->receiver.data();
    const int slot = route->slot;
    // Queued on the receiver: its slot runs from the event loop, never inside this read.
    QMetaObject::invokeMethod(
        receiver,
        [receiver, slot, taskId, result = std::move(result)]() {
            // Qt's calling convention: entry 0 is for the return value, unused here, and the
            // arguments follow in signature order. The casts are needed because the captured
            // values are const inside the lambda.
            void *argv[] = {nullptr, const_cast<QString *>(&taskId), const_cast<tovi::ToviIpcResult *>(&result)};
            QMetaObject::metacall(receiver, QMetaObject::InvokeMetaMethod, slot, argv);
        },
        Qt::QueuedConnection);
}

// ---- BareRoundTripClient ----

void BareRoundTripClient::start(int calls)
{
    samples.clear();
    // Reserved ahead so that growing the vector does not fall into the timings.
    samples.reserve(size_t(calls));
    remaining = calls;
    sendNext();
}

void BareRoundTripClient::sendNext()
{
    // Timed from before the request is built, as the library's round trip is timed from asyncCall.
    m_sentNs = m_clock->nsecsElapsed();
    // The serial is not reset by start(), so identifiers stay distinct across runs of one client.
    call(BenchWire::Action::Echo, "bare-rt-" + std::to_string(++m_serial));
}

bool BareRoundTripClient::onFrame(const char *data, quint32 size)
{
    std::string name;
    TMessageType type;
    int32_t seqid = 0;
    CopilotIpcResult result;
    // The type is not looked at: one call is outstanding at a time, so the frame is taken as its
    // reply.
    m_decoder.begin(data, size, name, type, seqid);
    lumo::toviipc::ToviServices_copilotIpcCall_presult reply;
    reply.success = &result;
    reply.read(m_decoder.protocol());
    m_decoder.end();
    // Taken after decoding, and before sendNext() overwrites m_sentNs.
    samples.push_back(m_clock->nsecsElapsed() - m_sentNs);
    // With start(3), remaining goes 2, 1, 0: two more calls are sent and three samples are kept.
    if (--remaining > 0)
        sendNext();
    return true;
}
