#include "benchwire.h"

#include <lumolite/kframereader.h>

#include <cstdio>

using apache::thrift::protocol::TMessageType;
using apache::thrift::transport::TMemoryBuffer;
using lumo::toviipc::CopilotIpcArg;
using lumo::toviipc::CopilotIpcResult;

namespace BenchWire {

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
    const QByteArray frame = KFrameReader::frame(reinterpret_cast<const char *>(bytes), size);
    m_buffer->resetBuffer();
    return frame;
}

QByteArray Encoder::call(const char *name, const CopilotIpcArg &arg, int32_t seqid)
{
    // Both functions take the same single argument; newChatMsg's pargs has the same shape.
    lumo::toviipc::ToviServices_newChatMsg_pargs args;
    args.arg = &arg;
    m_protocol.writeMessageBegin(name, apache::thrift::protocol::T_CALL, seqid);
    args.write(&m_protocol);
    m_protocol.writeMessageEnd();
    return takeFrame();
}

QByteArray Encoder::reply(const char *name, const CopilotIpcResult &result, int32_t seqid)
{
    lumo::toviipc::ToviServices_copilotIpcCall_result out;
    out.success = result;
    out.__isset.success = true;
    m_protocol.writeMessageBegin(name, apache::thrift::protocol::T_REPLY, seqid);
    out.write(&m_protocol);
    m_protocol.writeMessageEnd();
    return takeFrame();
}

Decoder::Decoder()
    : m_buffer(std::make_shared<TMemoryBuffer>())
    , m_protocol(m_buffer)
{
}

void Decoder::begin(const char *data, quint32 size, std::string &name, TMessageType &type, int32_t &seqid)
{
    // A fresh read budget for every message: a reused buffer otherwise runs out after a few
    // million of them.
    m_buffer->resetBuffer();
    m_buffer->readEnd();
    m_buffer->write(reinterpret_cast<const uint8_t *>(data), size);
    m_protocol.readMessageBegin(name, type, seqid);
}

void Decoder::end()
{
    m_protocol.readMessageEnd();
    m_buffer->readEnd();
}

CopilotIpcArg chunk(const std::string &taskId, int index, bool last)
{
    char data[512];
    std::snprintf(data, sizeof(data),
                  "{\"session_id\":\"3f2a9c1e7b4d\",\"message_id\":\"m-%08d\",\"index\":%d,\"type\":\"text\","
                  "\"content\":\"The quarterly figures show a steady rise in revenue, driven by the new tier.\",\"finished\":%s}",
                  index, index, last ? "true" : "false");
    CopilotIpcArg arg;
    arg.action = "newChatMsg";
    arg.argMap["taskId"] = taskId;
    arg.argMap["data"] = data;
    arg.argMap["msg_finished"] = last ? "true" : "false";
    return arg;
}

CopilotIpcArg request(const char *action, const std::string &taskId, int count)
{
    CopilotIpcArg arg;
    arg.action = action;
    arg.argMap["taskId"] = taskId;
    if (count >= 0)
        arg.argMap["count"] = std::to_string(count);
    return arg;
}

} // namespace BenchWire
