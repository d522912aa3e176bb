// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "tovipushprocessor.h"

#include <thrift/protocol/TCompactProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include <cstring>
#include <exception>

using apache::thrift::protocol::TMessageType;
using apache::thrift::protocol::TProtocol;
using apache::thrift::transport::TBufferBase;
using lumo::toviipc::CopilotIpcResult;

namespace {

constexpr char kPushName[] = "newChatMsg";
constexpr uint32_t kPushNameLength = sizeof(kPushName) - 1;

/// Reads a varint of the compact protocol at p (at most five bytes before end); 0 when there is
/// none, else the bytes it took.
int readVarint32(const uint8_t *p, const uint8_t *end, uint32_t *value)
{
    uint32_t v = 0;
    for (int i = 0; i < 5 && p + i < end; ++i) {
        v |= uint32_t(p[i] & 0x7f) << (7 * i);
        if (!(p[i] & 0x80)) {
            *value = v;
            return i + 1;
        }
    }
    return 0;
}

int writeVarint32(uint32_t value, uint8_t *out)
{
    int n = 0;
    while (value >= 0x80) {
        out[n++] = uint8_t(value | 0x80);
        value >>= 7;
    }
    out[n++] = uint8_t(value);
    return n;
}

/// The bytes of the message in, without consuming them; null when it holds fewer than the four
/// every header takes.
const uint8_t *messageBytes(TBufferBase *in, uint32_t *available)
{
    // At least four; a memory buffer then says how many it holds.
    *available = 4;
    const uint8_t *p = in->borrow(nullptr, available);
    return p && *available >= 4 ? p : nullptr;
}

/// True when the available bytes at p begin as a newChatMsg call of the compact protocol:
/// protocol id, version 1 and type call, a sequence number, then the function's name.
bool beginsAsPush(const uint8_t *p, uint32_t available)
{
    if (!p)
        return false;
    const uint8_t *const end = p + available;
    if (p[0] != 0x82 || p[1] != ((apache::thrift::protocol::T_CALL << 5) | 1))
        return false;
    p += 2;
    uint32_t value = 0;
    const int seqidBytes = readVarint32(p, end, &value);
    if (seqidBytes == 0)
        return false;
    p += seqidBytes;
    const int lengthBytes = readVarint32(p, end, &value);
    if (lengthBytes == 0 || value != kPushNameLength)
        return false;
    p += lengthBytes;
    return size_t(end - p) >= kPushNameLength && std::memcmp(p, kPushName, kPushNameLength) == 0;
}

/// The generated processor's reply to a pushed message, given the protocol to write it with.
void writeReply(TProtocol *out, int32_t seqid, const CopilotIpcResult &answer)
{
    lumo::toviipc::ToviServices_newChatMsg_presult result;
    result.success = const_cast<CopilotIpcResult *>(&answer);
    result.__isset.success = true;
    out->writeMessageBegin(kPushName, apache::thrift::protocol::T_REPLY, seqid);
    result.write(out);
    out->writeMessageEnd();
    out->getTransport()->writeEnd();
    out->getTransport()->flush();
}

/// The reply to a pushed message with sequence number 0 and the answer every pushed message
/// gets: state 0, an empty map. The sequence number is the one varint byte at offset 2.
const std::string &emptyAnswerTemplate()
{
    static const std::string bytes = [] {
        auto buffer = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
        apache::thrift::protocol::TCompactProtocolT<apache::thrift::transport::TMemoryBuffer> out(buffer);
        CopilotIpcResult empty;
        empty.state = 0;
        writeReply(&out, 0, empty);
        return buffer->getBufferAsString();
    }();
    return bytes;
}

} // namespace

ToviPushProcessor::ToviPushProcessor(std::shared_ptr<lumo::toviipc::ToviServicesCobSvIf> handler,
                                     std::shared_ptr<apache::thrift::async::TAsyncBufferProcessor> generic,
                                     std::shared_ptr<apache::thrift::protocol::TProtocolFactory> factory,
                                     std::shared_ptr<ToviPushSink> sink)
    : m_handler(std::move(handler))
    , m_generic(std::move(generic))
    , m_factory(std::move(factory))
    , m_sink(std::move(sink))
{
}

void ToviPushProcessor::writeAnswer(int32_t seqid, const CopilotIpcResult &answer, TBufferBase *out)
{
    if (answer.state != 0 || !answer.resultMap.empty()) {
        auto buffer = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
        apache::thrift::protocol::TCompactProtocolT<apache::thrift::transport::TMemoryBuffer> protocol(buffer);
        writeReply(&protocol, seqid, answer);
        uint8_t *bytes = nullptr;
        uint32_t size = 0;
        buffer->getBuffer(&bytes, &size);
        out->write(bytes, size);
        return;
    }
    const std::string &empty = emptyAnswerTemplate();
    const auto *bytes = reinterpret_cast<const uint8_t *>(empty.data());
    uint8_t varint[5];
    const int varintBytes = writeVarint32(uint32_t(seqid), varint);
    out->write(bytes, 2);
    out->write(varint, uint32_t(varintBytes));
    out->write(bytes + 3, uint32_t(empty.size() - 3));
}

std::shared_ptr<TProtocol> ToviPushProcessor::inputFor(const std::shared_ptr<TBufferBase> &in)
{
    if (!m_input || m_inputBuffer != in.get()) {
        m_input.reset();
        m_input = m_factory->getProtocol(in);
        m_inputBuffer = in.get();
    }
    return m_input;
}

void ToviPushProcessor::process(std::function<void(bool healthy)> done, std::shared_ptr<TBufferBase> in, std::shared_ptr<TBufferBase> out)
{
    uint32_t available = 0;
    const uint8_t *bytes = in && out ? messageBytes(in.get(), &available) : nullptr;
    if (!beginsAsPush(bytes, available)) {
        m_generic->process(std::move(done), std::move(in), std::move(out));
        return;
    }
    if (m_sink) {
        // Swapped out while in use: a sink that makes this processor serve another message meanwhile
        // must not find these views overwritten.
        ToviPushedPiece piece;
        std::swap(piece, m_piece);
        if (readPlainPush(bytes, available, &piece)) {
            writeAnswer(piece.seqid, CopilotIpcResult(), out.get());
            done(true);
            m_sink->piecePushed(piece);
            std::swap(piece, m_piece);
            return;
        }
        std::swap(piece, m_piece);
    }
    lumo::toviipc::ToviServices_newChatMsg_args args;
    int32_t seqid = 0;
    try {
        const std::shared_ptr<TProtocol> input = inputFor(in);
        std::string name;
        TMessageType type;
        input->readMessageBegin(name, type, seqid);
        args.read(input.get());
        input->readMessageEnd();
        input->getTransport()->readEnd();
    } catch (const std::exception &) {
        // As the generated processor does with arguments it cannot read: no answer, the call
        // reported unhealthy. A read broken off may leave the protocol half way: made anew.
        m_input.reset();
        m_inputBuffer = nullptr;
        done(false);
        return;
    }
    m_handler->newChatMsg(
        [seqid, out = std::move(out), done = std::move(done)](const CopilotIpcResult &answer) {
            writeAnswer(seqid, answer, out.get());
            done(true);
        },
        args.arg);
}
