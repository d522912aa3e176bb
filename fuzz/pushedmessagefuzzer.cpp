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
// Input: the bytes of one frame, without its length header.

#include "fuzzhandler.h"

#include <thrift/transport/TBufferTransports.h>

#include <cstdint>
#include <exception>
#include <new>

using apache::thrift::transport::TMemoryBuffer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::shared_ptr<apache::thrift::async::TAsyncBufferProcessor> processor = makeFuzzProcessor();
    if (size > 0xffffffffu)
        return 0;
    // The frame is observed in place, with a read budget of its own size, as the channel does.
    auto in = std::make_shared<TMemoryBuffer>(const_cast<uint8_t *>(data), uint32_t(size), TMemoryBuffer::OBSERVE);
    in->updateKnownMessageSize(long(size));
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
