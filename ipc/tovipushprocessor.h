// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_IPC_TOVIPUSHPROCESSOR_H
#define TOVI_IPC_TOVIPUSHPROCESSOR_H

#include "ToviServices.h"
#include "tovipushreader.h"

#include <thrift/async/TAsyncBufferProcessor.h>
#include <thrift/protocol/TProtocol.h>

#include <memory>
#include <string>

/// Takes the pushed chat messages a ToviPushProcessor reads where they lie.
class ToviPushSink
{
public:
    virtual ~ToviPushSink() = default;
    /// A pushed piece, answered already (state 0, an empty map). Its views last for the call only.
    virtual void piecePushed(const ToviPushedPiece &piece) = 0;
};

/// Serves the calls the assistant server process makes on the library.
///
/// A pushed chat message (a newChatMsg call), nearly every call that comes, is read and answered
/// here rather than through Thrift's generated processor and its layers: its argument is decoded
/// straight into the handler's call, and the handler's answer, always state 0 with an empty map,
/// is written from bytes encoded once, with only the sequence number filled in. Whatever else
/// comes (another function, a message that does not begin as a newChatMsg call) goes to the
/// generated processor, which answers it as before. The bytes on the wire are the same either way.
///
/// Given a sink, a pushed message laid out as Thrift's writers lay one out (readPlainPush()) is
/// not decoded into the generated types at all: it is answered first, so that the peer may send
/// the next one while this one is converted, and then handed to the sink as views of its bytes.
class ToviPushProcessor : public apache::thrift::async::TAsyncBufferProcessor
{
public:
    ToviPushProcessor(std::shared_ptr<lumo::toviipc::ToviServicesCobSvIf> handler,
                      std::shared_ptr<apache::thrift::async::TAsyncBufferProcessor> generic,
                      std::shared_ptr<apache::thrift::protocol::TProtocolFactory> factory, std::shared_ptr<ToviPushSink> sink = nullptr);

    void process(std::function<void(bool healthy)> done, std::shared_ptr<apache::thrift::transport::TBufferBase> in,
                 std::shared_ptr<apache::thrift::transport::TBufferBase> out) override;

    /// Writes to out the reply to pushed message seqid carrying answer, as the generated
    /// processor writes it.
    static void writeAnswer(int32_t seqid, const lumo::toviipc::CopilotIpcResult &answer, apache::thrift::transport::TBufferBase *out);

private:
    std::shared_ptr<apache::thrift::protocol::TProtocol> inputFor(const std::shared_ptr<apache::thrift::transport::TBufferBase> &in);

    std::shared_ptr<lumo::toviipc::ToviServicesCobSvIf> m_handler;
    std::shared_ptr<apache::thrift::async::TAsyncBufferProcessor> m_generic;
    std::shared_ptr<apache::thrift::protocol::TProtocolFactory> m_factory;
    std::shared_ptr<ToviPushSink> m_sink;
    // The views of the message being read, kept from message to message for their memory.
    ToviPushedPiece m_piece;
    // The protocol made for the last input buffer: a channel passes the same one for every call.
    std::shared_ptr<apache::thrift::protocol::TProtocol> m_input;
    const apache::thrift::transport::TBufferBase *m_inputBuffer = nullptr;
};

#endif
