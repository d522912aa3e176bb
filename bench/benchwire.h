#ifndef TOVI_BENCH_BENCHWIRE_H
#define TOVI_BENCH_BENCHWIRE_H

#include "ToviServices.h"

#include <QByteArray>
#include <QtGlobal>

#include <thrift/protocol/TCompactProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include <memory>
#include <string>

/// Messages of ToviServices as the benchmark's two ends write and read them: the compact
/// protocol over a memory buffer, each message in one frame (4-byte big-endian length, then the
/// message), as the host channel carries them.
namespace BenchWire {

using Protocol = apache::thrift::protocol::TCompactProtocolT<apache::thrift::transport::TMemoryBuffer>;

/// What the benchmark server does with a copilotIpcCall, chosen by the call's action.
namespace Action {
const char Echo[] = "echo"; ///< one final result at once
const char Stream[] = "stream"; ///< a first result at once, then argMap "count" pushed chunks, the last final
const char Hold[] = "hold"; ///< never answered
const char Push[] = "push"; ///< no reply; argMap "count" pushed chunks for the call's task, the last final
const char Drop[] = "drop"; ///< the server closes the connection
} // namespace Action

/// Encodes framed messages; one encoder reuses its buffer for every message.
class Encoder
{
public:
    Encoder();

    /// A call of function name (copilotIpcCall or newChatMsg) carrying arg.
    QByteArray call(const char *name, const lumo::toviipc::CopilotIpcArg &arg, int32_t seqid);
    /// A reply to copilotIpcCall or newChatMsg.
    QByteArray reply(const char *name, const lumo::toviipc::CopilotIpcResult &result, int32_t seqid);

private:
    QByteArray takeFrame();

    std::shared_ptr<apache::thrift::transport::TMemoryBuffer> m_buffer;
    Protocol m_protocol;
};

/// Decodes one message at a time from a frame's bytes, with a reused buffer and protocol.
class Decoder
{
public:
    Decoder();

    /// Loads a frame and reads its message header.
    void begin(const char *data, quint32 size, std::string &name, apache::thrift::protocol::TMessageType &type, int32_t &seqid);
    Protocol *protocol() { return &m_protocol; }
    void end();

private:
    std::shared_ptr<apache::thrift::transport::TMemoryBuffer> m_buffer;
    Protocol m_protocol;
};

/// One streamed chunk for taskId: "taskId", "msg_finished" and a JSON "data" of a piece of an
/// answer, about 300 bytes on the wire.
lumo::toviipc::CopilotIpcArg chunk(const std::string &taskId, int index, bool last);

/// The request of the benchmark's calls: action, and argMap "count" when count >= 0.
lumo::toviipc::CopilotIpcArg request(const char *action, const std::string &taskId, int count = -1);

} // namespace BenchWire

#endif
