// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef LUMOLITE_KCOMPACTPROTOCOLFACTORY_H
#define LUMOLITE_KCOMPACTPROTOCOLFACTORY_H

#include <lumolite/lumolite_export.h>

#include <thrift/async/TAsyncBufferProcessor.h>
#include <thrift/async/TAsyncProcessor.h>
#include <thrift/protocol/TCompactProtocol.h>
#include <thrift/transport/TBufferTransports.h>

/// Thrift's compact protocol over memory buffers, with its string and container size limits
/// bounded by the message being read.
///
/// The plain factory sets no limit, and the compact reader reserves a claimed string length
/// before it checks that the bytes exist: nine bytes claiming a 1.5 GB string make it allocate
/// 1.5 GB. Every message arrives whole in one buffer, so nothing in it can be longer than the
/// bytes left to read when the message begins; the protocols made here set both limits to that.
///
/// \since 1.2.1
class LUMOLITE_EXPORT KCompactProtocolFactory
    : public apache::thrift::protocol::TCompactProtocolFactoryT<apache::thrift::transport::TMemoryBuffer>
{
public:
    /// A protocol over a transport.
    /// \param trans The transport. Over a TMemoryBuffer the protocol is a KBoundedCompactProtocol;
    ///        over any other transport a compact protocol bounded by the largest frame (100 MiB).
    /// \return The protocol.
    std::shared_ptr<apache::thrift::protocol::TProtocol> getProtocol(std::shared_ptr<apache::thrift::transport::TTransport> trans) override;
};

/// The protocol KCompactProtocolFactory makes for a memory buffer.
///
/// \since 1.2.1
class LUMOLITE_EXPORT KBoundedCompactProtocol : public apache::thrift::protocol::TCompactProtocolT<apache::thrift::transport::TMemoryBuffer>
{
public:
    /// A compact protocol over a memory buffer.
    /// \param trans The buffer the messages are read from and written to.
    explicit KBoundedCompactProtocol(std::shared_ptr<apache::thrift::transport::TMemoryBuffer> trans);

    /// Reads a message's header, after bounding every string and container of the message by the
    /// bytes left in the buffer.
    /// \param name Receives the method's name.
    /// \param messageType Receives the message's type.
    /// \param seqid Receives the sequence number.
    /// \return The bytes read.
    uint32_t readMessageBegin_virt(std::string &name, apache::thrift::protocol::TMessageType &messageType, int32_t &seqid) override;
};

/// Thrift's buffer processor (the protocol processor's work), keeping the two protocols it made
/// for the last pair of buffers.
///
/// A channel that passes the same buffers for every incoming call (its pushed messages) then pays
/// for no protocol per message: Thrift's own processor makes two for each, every one with its
/// own allocations. A protocol is reused only while nothing else holds it (a reply still pending
/// keeps its output protocol) and only for the very buffer it was made for; after a call that
/// failed, both are made anew, since a read or write broken off may leave a protocol's state
/// half way.
///
/// \since 1.2.1
class LUMOLITE_EXPORT KReusingProtocolProcessor : public apache::thrift::async::TAsyncBufferProcessor
{
public:
    /// A processor that hands each call to underlying, through protocols of factory.
    /// \param underlying The service's own processor.
    /// \param factory Makes the protocols, for example a KCompactProtocolFactory.
    KReusingProtocolProcessor(std::shared_ptr<apache::thrift::async::TAsyncProcessor> underlying,
                              std::shared_ptr<apache::thrift::protocol::TProtocolFactory> factory);

    /// Processes one incoming call.
    /// \param done Runs when the call is processed, with false when it failed.
    /// \param in The buffer holding the call.
    /// \param out The buffer the reply is written to.
    void process(std::function<void(bool healthy)> done, std::shared_ptr<apache::thrift::transport::TBufferBase> in,
                 std::shared_ptr<apache::thrift::transport::TBufferBase> out) override;

private:
    struct Cached {
        std::shared_ptr<apache::thrift::protocol::TProtocol> protocol;
        const apache::thrift::transport::TBufferBase *buffer = nullptr;
    };
    std::shared_ptr<apache::thrift::protocol::TProtocol> protocolFor(Cached &cached,
                                                                     const std::shared_ptr<apache::thrift::transport::TBufferBase> &buffer);

    std::shared_ptr<apache::thrift::async::TAsyncProcessor> m_underlying;
    std::shared_ptr<apache::thrift::protocol::TProtocolFactory> m_factory;
    Cached m_in;
    Cached m_out;
    /// Set by a completion that reported failure; shared, since a completion may outlive a call.
    std::shared_ptr<bool> m_unhealthy = std::make_shared<bool>(false);
};

#endif
