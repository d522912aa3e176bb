// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// A pushed message as the channel hands it on: one frame's bytes go through the compact protocol
// with the channel's limits and the library's processor of pushed messages (anything else through
// Thrift's asynchronous processor and the service's dispatch), and a newChatMsg reaches a handler
// that converts it as the library does (resultFromIpcArg). Nothing may crash, trip a sanitizer or
// allocate what the frame cannot hold; every converted result must be in the error shape
// (FuzzConvertingHandler).
//
// The processor reads a push laid out the usual way in place (readPlainPush) rather than through
// the generated decoder: whenever it does, the generated decoder must read the same call, the
// same sequence number and the same map, and the two conversions must give the same result.
//
// Input: the bytes of one frame, without its length header.

#include "fuzzhandler.h"

#include "tovipushreader.h"
#include "tovithriftconvert.h"

#include <lumolite/kcompactprotocolfactory.h>

#include <thrift/transport/TBufferTransports.h>

#include <cstdint>
#include <exception>
#include <new>

using apache::thrift::transport::TMemoryBuffer;

namespace {

/// A message read in place is read alike by the generated decoder, and converts alike.
void checkReadInPlace(const uint8_t *data, size_t size)
{
    ToviPushedPiece piece;
    if (!readPlainPush(data, size, &piece))
        return;
    auto buffer = std::make_shared<TMemoryBuffer>(const_cast<uint8_t *>(data), uint32_t(size), TMemoryBuffer::OBSERVE);
    buffer->updateKnownMessageSize(long(size));
    KBoundedCompactProtocol in(buffer);
    std::string name;
    apache::thrift::protocol::TMessageType type = apache::thrift::protocol::T_ONEWAY;
    int32_t seqid = 0;
    lumo::toviipc::ToviServices_newChatMsg_args args;
    bool read = true;
    try {
        in.readMessageBegin(name, type, seqid);
        args.read(&in);
        in.readMessageEnd();
    } catch (const std::exception &) {
        read = false;
    }
    fuzzCheck(read && name == "newChatMsg" && type == apache::thrift::protocol::T_CALL && seqid == piece.seqid);
    std::map<std::string, std::string> map;
    for (const auto &member : piece.members)
        map[std::string(member.first)] = std::string(member.second);
    fuzzCheck(map == args.arg.argMap);
    qint64 inPlaceLength = -1, length = -1;
    const tovi::ToviIpcResult inPlace = resultFromPushedMembers(piece.members, &inPlaceLength);
    const tovi::ToviIpcResult decoded = resultFromIpcArg(std::move(args.arg), &length);
    fuzzCheck(inPlace.state == decoded.state && inPlace.resultMap == decoded.resultMap && inPlaceLength == length);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::shared_ptr<apache::thrift::async::TAsyncBufferProcessor> processor = makeFuzzProcessor();
    if (size > 0xffffffffu)
        return 0;
    // The frame is observed in place, with a read budget of its own size, as the channel does.
    auto in = std::make_shared<TMemoryBuffer>(const_cast<uint8_t *>(data), uint32_t(size), TMemoryBuffer::OBSERVE);
    in->updateKnownMessageSize(long(size));
    try {
        checkReadInPlace(data, size);
    } catch (const std::bad_alloc &) {
        fuzzCheck(false);
    }
    auto out = std::make_shared<TMemoryBuffer>();
    try {
        processor->process([](bool) {}, in, out);
    } catch (const std::bad_alloc &) {
        // Every allocation is bounded by the frame, so running out of memory is a finding.
        fuzzCheck(false);
    } catch (const std::exception &) {
        // Unreadable messages are refused by throwing; the channel catches and drops them.
    }
    return 0;
}
