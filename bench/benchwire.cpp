// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "benchwire.h"

#include <lumolite/kframereader.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

using apache::thrift::protocol::TMessageType;
using apache::thrift::transport::TMemoryBuffer;
using lumo::toviipc::CopilotIpcArg;
using lumo::toviipc::CopilotIpcResult;

namespace BenchWire {

// The protocol writes into the shared buffer, so m_buffer has to be constructed, and therefore
// declared, before m_protocol.
Encoder::Encoder()
    : m_buffer(std::make_shared<TMemoryBuffer>())
    , m_protocol(m_buffer)
{
}

QByteArray Encoder::takeFrame()
{
    uint8_t *bytes = nullptr;
    uint32_t size = 0;
    m_buffer->getBuffer(&bytes, &size);
    // The frame is built before the reset because bytes points into the buffer's own storage,
    // which the next message overwrites.
    const QByteArray frame = KFrameReader::frame(reinterpret_cast<const char *>(bytes), size);
    m_buffer->resetBuffer();
    return frame;
}

QByteArray Encoder::call(const char *name, const CopilotIpcArg &arg, int32_t seqid)
{
    // Both functions take the same single argument; newChatMsg's pargs has the same shape.
    lumo::toviipc::ToviServices_newChatMsg_pargs args;
    // The pargs struct holds a pointer, so arg is serialised without a copy and need only live
    // until write() returns.
    args.arg = &arg;
    m_protocol.writeMessageBegin(name, apache::thrift::protocol::T_CALL, seqid);
    args.write(&m_protocol);
    m_protocol.writeMessageEnd();
    return takeFrame();
}

void Encoder::writeReply(const char *name, const CopilotIpcResult &result, int32_t seqid)
{
    lumo::toviipc::ToviServices_copilotIpcCall_result out;
    out.success = result;
    // The generated writer leaves out a result whose isset flag is not set.
    out.__isset.success = true;
    m_protocol.writeMessageBegin(name, apache::thrift::protocol::T_REPLY, seqid);
    out.write(&m_protocol);
    m_protocol.writeMessageEnd();
}

QByteArray Encoder::reply(const char *name, const CopilotIpcResult &result, int32_t seqid)
{
    writeReply(name, result, seqid);
    return takeFrame();
}

// Writes header and body straight into out, with no QByteArray in between. It only appends, so
// clearing out between uses is up to the caller.
void Encoder::appendReply(const char *name, const CopilotIpcResult &result, int32_t seqid, std::string *out)
{
    writeReply(name, result, seqid);
    uint8_t *bytes = nullptr;
    uint32_t size = 0;
    m_buffer->getBuffer(&bytes, &size);
    char header[KFrameReader::HeaderSize];
    KFrameReader::writeHeader(size, header);
    out->append(header, sizeof(header));
    out->append(reinterpret_cast<const char *>(bytes), size);
    m_buffer->resetBuffer();
}

Decoder::Decoder()
    : m_buffer(std::make_shared<TMemoryBuffer>())
    , m_protocol(m_buffer)
{
}

void Decoder::begin(const char *data, quint32 size, std::string &name, TMessageType &type, int32_t &seqid)
{
    // Read where the frame lies, with a fresh read budget bounded by the message: a reused
    // buffer otherwise runs out of budget after a few million messages.
    m_buffer->readEnd();
    // OBSERVE makes the buffer read the caller's bytes without owning or changing them, which is
    // why casting away const is acceptable.
    m_buffer->resetBuffer(reinterpret_cast<uint8_t *>(const_cast<char *>(data)), size, TMemoryBuffer::OBSERVE);
    m_buffer->updateKnownMessageSize(long(size));
    m_protocol.readMessageBegin(name, type, seqid);
}

void Decoder::end()
{
    // Not reached when decoding throws, which is why begin() calls readEnd() itself before loading
    // the next frame.
    m_protocol.readMessageEnd();
    m_buffer->readEnd();
}

std::string pieceData(int index, bool last, const Payload &payload)
{
    // Prose as a model writes it: sentences, a paragraph break now and then (escaped in JSON).
    static const std::string sentence = "The quarterly figures show a steady rise in revenue, driven by the new tier. ";
    static const std::string paragraph = "\\n\\n";
    char head[160];
    std::snprintf(head, sizeof(head),
                  "{\"session_id\":\"3f2a9c1e7b4d\",\"message_id\":\"m-%08d\",\"index\":%d,\"type\":\"text\",\"content\":\"", index, index);
    const std::string tail = std::string("\",\"finished\":") + (last ? "true" : "false") + "}";
    std::string content;
    // What remains for the text once head and tail are counted. For index 7, not last, at 300
    // bytes: 300 - 90 - 19 = 191, so three 77-byte sentences are built and cut to 191.
    const size_t room = size_t(std::max(0, payload.bytes - int(std::strlen(head) + tail.size())));
    content.reserve(room + sentence.size());
    for (int n = 1; content.size() < room; ++n) {
        content += sentence;
        // The first break comes after 8 sentences, 616 bytes, so pieces of the default size hold
        // none.
        if (n % 8 == 0)
            content += paragraph;
    }
    // A small room is raised to 20 bytes, so such a piece exceeds payload.bytes; with a room of 0
    // the loop never ran and the content stays empty.
    content.resize(std::min(content.size(), std::max<size_t>(room, 20)));
    // Never end inside an escape.
    while (!content.empty() && content.back() == '\\')
        content.pop_back();
    const std::string piece = head + content + tail;
    if (!payload.envelope)
        return piece;
    // The envelope comes on top of the requested size: its 27 bytes turn a 300-byte piece into
    // 327.
    return "{\"code\":0,\"msg\":\"\",\"data\":" + piece + "}";
}

CopilotIpcArg chunk(const std::string &taskId, int index, bool last, const Payload &payload)
{
    CopilotIpcArg arg;
    arg.action = "newChatMsg";
    arg.argMap["taskId"] = taskId;
    arg.argMap["data"] = pieceData(index, last, payload);
    // The map holds strings only, so the flag travels as text.
    arg.argMap["msg_finished"] = last ? "true" : "false";
    return arg;
}

} // namespace BenchWire
