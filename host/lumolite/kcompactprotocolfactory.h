#ifndef LUMOLITE_KCOMPACTPROTOCOLFACTORY_H
#define LUMOLITE_KCOMPACTPROTOCOLFACTORY_H

#include <lumolite/lumolite_export.h>

#include <thrift/protocol/TCompactProtocol.h>
#include <thrift/transport/TBufferTransports.h>

/// Thrift's compact protocol over memory buffers, with its string and container size limits
/// bounded by the message being read.
///
/// The plain factory sets no limit, and the compact reader reserves a claimed string length
/// before it checks that the bytes exist: nine bytes claiming a 1.5 GB string make it allocate
/// 1.5 GB. Every message arrives whole in one buffer, so nothing in it can be longer than the
/// bytes left to read when the message begins; the protocols made here set both limits to that.
class LUMOLITE_EXPORT KCompactProtocolFactory
    : public apache::thrift::protocol::TCompactProtocolFactoryT<apache::thrift::transport::TMemoryBuffer>
{
public:
    std::shared_ptr<apache::thrift::protocol::TProtocol> getProtocol(std::shared_ptr<apache::thrift::transport::TTransport> trans) override;
};

/// The protocol KCompactProtocolFactory makes for a memory buffer.
class LUMOLITE_EXPORT KBoundedCompactProtocol : public apache::thrift::protocol::TCompactProtocolT<apache::thrift::transport::TMemoryBuffer>
{
public:
    explicit KBoundedCompactProtocol(std::shared_ptr<apache::thrift::transport::TMemoryBuffer> trans);

    uint32_t readMessageBegin_virt(std::string &name, apache::thrift::protocol::TMessageType &messageType, int32_t &seqid) override;
};

#endif
