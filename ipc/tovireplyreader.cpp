// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "tovireplyreader.h"

#include "tovicompactcursor.h"
#include "tovithriftconvert.h"

#include "ToviServices.h"

#include <thrift/transport/TBufferTransports.h>

namespace {

// The compact protocol's bytes of a reply, in the order they come.
constexpr uint8_t kProtocolId = 0x82;
constexpr uint8_t kVersionAndReply = 0x41; // version 1, type reply (2) in the high three bits
constexpr char kCallName[] = "copilotIpcCall";
// The result's success is field 0, below the first id a short header can follow: its header is
// written in full, the type (struct) then the id as a zigzag varint.
constexpr uint8_t kStructType = 0x0c;
constexpr uint8_t kFieldIdZero = 0x00;
constexpr uint8_t kI32Field1 = 0x15; // field id delta 1, type i32
constexpr uint8_t kMapField2 = 0x1b; // field id delta 1 (after 1), type map
constexpr uint8_t kStop = 0x00;

/// The generated client keeps its input buffer to itself; a pointer to that member, formed in a
/// class of its own, reaches it in any client.
struct ReplyBufferOf : lumo::toviipc::ToviServicesCobClient {
    static apache::thrift::transport::TMemoryBuffer *get(lumo::toviipc::ToviServicesCobClient *client)
    {
        return (client->*(&ReplyBufferOf::itrans_)).get();
    }
};

} // namespace

bool readPlainReply(const uint8_t *data, size_t size, ToviRepliedResult *reply)
{
    reply->members.clear();
    if (!data)
        return false;
    ToviCompactCursor in(data, data + size);
    std::string_view name;
    if (!in.expect(kProtocolId) || !in.expect(kVersionAndReply) || !in.varint32(&reply->seqid) || !in.text(&name) ||
        name != std::string_view(kCallName, sizeof(kCallName) - 1) || !in.expect(kStructType) || !in.expect(kFieldIdZero) ||
        !in.expect(kI32Field1) || !in.zigzag32(&reply->state) || !in.expect(kMapField2) || !in.stringMap(&reply->members))
        return false;
    // The success's end, the result's end, and nothing after them.
    return in.expect(kStop) && in.expect(kStop) && in.atEnd();
}

bool readPlainReply(lumo::toviipc::ToviServicesCobClient *client, ToviRepliedResult *reply)
{
    apache::thrift::transport::TMemoryBuffer *const buffer = ReplyBufferOf::get(client);
    uint8_t *bytes = nullptr;
    uint32_t size = 0;
    buffer->getBuffer(&bytes, &size);
    if (!readPlainReply(bytes, size, reply))
        return false;
    buffer->consume(size);
    buffer->readEnd();
    return true;
}

tovi::ToviIpcResult resultFromRepliedResult(const ToviRepliedResult &reply, qint64 *jsonLength)
{
    // With state 0 a reply is normalised as a pushed message is.
    if (reply.state == 0)
        return resultFromPushedMembers(reply.members, jsonLength);
    lumo::toviipc::CopilotIpcResult result;
    result.state = reply.state;
    for (const auto &member : reply.members)
        result.resultMap[std::string(member.first)] = std::string(member.second);
    return resultFromIpcResult(std::move(result), jsonLength);
}
