// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// A call's reply as the channel hands it on: one frame's bytes observed in the client's input
// buffer. The library reads a reply laid out the usual way in place (readPlainReply) rather than
// through the generated client's recv_copilotIpcCall: whenever it does, that decoder must read the
// same state and the same map, the two conversions must give the same result, and whenever it
// does not, the buffer must be left for that decoder as it was. Nothing may crash, trip a
// sanitizer or allocate what the frame cannot hold.
//
// Input: the bytes of one frame, without its length header.

#include "fuzzhandler.h"

#include "tovireplyreader.h"
#include "tovithriftconvert.h"

#include "ToviServices.h"

#include <lumolite/kcompactprotocolfactory.h>

#include <thrift/transport/TBufferTransports.h>

#include <cstdint>
#include <exception>
#include <new>

using apache::thrift::transport::TMemoryBuffer;

namespace {

/// A client whose input buffer is loaded as the channel loads it: the frame observed in place.
class LoadedClient : public lumo::toviipc::ToviServicesCobClient
{
public:
    LoadedClient(apache::thrift::protocol::TProtocolFactory *factory, const uint8_t *data, size_t size)
        : ToviServicesCobClient(nullptr, factory)
    {
        itrans_->resetBuffer(const_cast<uint8_t *>(data), uint32_t(size), TMemoryBuffer::OBSERVE);
        itrans_->updateKnownMessageSize(long(size));
    }
    uint32_t unread() const { return itrans_->available_read(); }

    /// recv_copilotIpcCall's result, or false when it refused the reply.
    bool decode(lumo::toviipc::CopilotIpcResult *result)
    {
        try {
            recv_copilotIpcCall(*result);
            return true;
        } catch (const std::bad_alloc &) {
            throw;
        } catch (const std::exception &) {
            return false;
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 0xffffffffu)
        return 0;
    static KCompactProtocolFactory factory;
    try {
        LoadedClient reference(&factory, data, size);
        lumo::toviipc::CopilotIpcResult expected;
        const bool decoded = reference.decode(&expected);

        LoadedClient client(&factory, data, size);
        ToviRepliedResult plain;
        if (!readPlainReply(&client, &plain)) {
            fuzzCheck(client.unread() == uint32_t(size));
            lumo::toviipc::CopilotIpcResult fallback;
            fuzzCheck(client.decode(&fallback) == decoded && (!decoded || fallback == expected));
            return 0;
        }
        fuzzCheck(decoded && client.unread() == 0 && plain.state == expected.state);
        std::map<std::string, std::string> map;
        for (const auto &member : plain.members)
            map[std::string(member.first)] = std::string(member.second);
        fuzzCheck(map == expected.resultMap);
        qint64 inPlaceLength = -1, length = -1;
        const tovi::ToviIpcResult inPlace = resultFromRepliedResult(plain, &inPlaceLength);
        const tovi::ToviIpcResult converted = resultFromIpcResult(std::move(expected), &length);
        fuzzCheck(inPlace.state == converted.state && inPlace.resultMap == converted.resultMap && inPlaceLength == length);
    } catch (const std::bad_alloc &) {
        // Every allocation is bounded by the frame, so running out of memory is a finding.
        fuzzCheck(false);
    }
    return 0;
}
