#include "kcompactprotocolfactory.h"

#include <algorithm>
#include <limits>

using apache::thrift::protocol::TCompactProtocolT;
using apache::thrift::protocol::TMessageType;
using apache::thrift::protocol::TProtocol;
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
