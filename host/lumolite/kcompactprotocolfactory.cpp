// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "kcompactprotocolfactory.h"

#include <algorithm>
#include <limits>

using apache::thrift::async::TAsyncProcessor;
using apache::thrift::protocol::TCompactProtocolT;
using apache::thrift::protocol::TMessageType;
using apache::thrift::protocol::TProtocol;
using apache::thrift::protocol::TProtocolFactory;
using apache::thrift::transport::TBufferBase;
using apache::thrift::transport::TMemoryBuffer;
using apache::thrift::transport::TTransport;

std::shared_ptr<TProtocol> KCompactProtocolFactory::getProtocol(std::shared_ptr<TTransport> trans)
{
    if (auto buffer = std::dynamic_pointer_cast<TMemoryBuffer>(trans))
        return std::make_shared<KBoundedCompactProtocol>(std::move(buffer));
    // Not a memory buffer: no way to see the message's end, so bound by the largest frame.
    const int32_t limit = 100 * 1024 * 1024;
    return std::make_shared<TCompactProtocolT<TTransport>>(std::move(trans), limit, limit);
}

KBoundedCompactProtocol::KBoundedCompactProtocol(std::shared_ptr<TMemoryBuffer> trans)
    : TCompactProtocolT<TMemoryBuffer>(std::move(trans))
{
}

uint32_t KBoundedCompactProtocol::readMessageBegin_virt(std::string &name, TMessageType &messageType, int32_t &seqid)
{
    // 0 would mean "no limit"; an empty buffer fails on its first read anyway.
    const uint32_t available = std::max<uint32_t>(1u, trans_->available_read());
    const auto limit = int32_t(std::min<uint32_t>(available, uint32_t(std::numeric_limits<int32_t>::max())));
    string_limit_ = limit;
    container_limit_ = limit;
    return readMessageBegin(name, messageType, seqid);
}

KReusingProtocolProcessor::KReusingProtocolProcessor(std::shared_ptr<TAsyncProcessor> underlying, std::shared_ptr<TProtocolFactory> factory)
    : m_underlying(std::move(underlying))
    , m_factory(std::move(factory))
{
}

std::shared_ptr<TProtocol> KReusingProtocolProcessor::protocolFor(Cached &cached, const std::shared_ptr<TBufferBase> &buffer)
{
    // Held elsewhere means still in use (a reply not written yet): never shared between calls.
    if (cached.protocol && cached.buffer == buffer.get() && cached.protocol.use_count() == 1)
        return cached.protocol;
    cached.protocol.reset();
    cached.buffer = nullptr;
    cached.protocol = m_factory->getProtocol(buffer);
    cached.buffer = buffer.get();
    return cached.protocol;
}

void KReusingProtocolProcessor::process(std::function<void(bool healthy)> done, std::shared_ptr<TBufferBase> in,
                                        std::shared_ptr<TBufferBase> out)
{
    if (*m_unhealthy) {
        m_in = Cached();
        m_out = Cached();
        *m_unhealthy = false;
    }
    try {
        std::shared_ptr<TProtocol> input = protocolFor(m_in, in);
        std::shared_ptr<TProtocol> output = protocolFor(m_out, out);
        // The completion holds the output protocol until the reply is written, as Thrift's own
        // processor does. A call that failed is reported unhealthy: its protocols are not reused.
        std::shared_ptr<bool> unhealthy = m_unhealthy;
        m_underlying->process(
            [done = std::move(done), output, unhealthy](bool healthy) {
                if (!healthy)
                    *unhealthy = true;
                done(healthy);
            },
            input, output);
    } catch (...) {
        m_in = Cached();
        m_out = Cached();
        throw;
    }
}
