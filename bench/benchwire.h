// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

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
/// A first result once the stream is encoded, then, after the next go, argMap "count" pushed
/// chunks, the last final. With "group" N the server waits for N such calls and interleaves
/// their chunks; with "paced" it writes the next chunk only when the reply to the previous one
/// has arrived.
const char Stream[] = "stream";
const char Go[] = "go"; ///< writes the streams encoded so far; answered after their last chunk
const char Hold[] = "hold"; ///< answered only by a later release
const char Release[] = "release"; ///< every held call answered (final results, in order), then this one
/// argMap "count" pushed chunks for the call's task, the last final; the call itself is answered
/// with the held ones.
const char Push[] = "push";
} // namespace Action

/// The shape of the pushed pieces.
struct Payload {
    int bytes = 300; ///< about this many bytes of "data"
    bool envelope = false; ///< "data" as a service answer: {"code":0,"msg":"","data":{...}}
};

/// Encodes framed messages; one encoder reuses its buffer for every message.
class Encoder
{
public:
    Encoder();

    /// A call of function name (copilotIpcCall or newChatMsg) carrying arg.
    QByteArray call(const char *name, const lumo::toviipc::CopilotIpcArg &arg, int32_t seqid);
    /// A reply to copilotIpcCall or newChatMsg.
    QByteArray reply(const char *name, const lumo::toviipc::CopilotIpcResult &result, int32_t seqid);
    /// The same reply framed at the end of out, which keeps its memory from use to use.
    void appendReply(const char *name, const lumo::toviipc::CopilotIpcResult &result, int32_t seqid, std::string *out);

private:
    void writeReply(const char *name, const lumo::toviipc::CopilotIpcResult &result, int32_t seqid);
    QByteArray takeFrame();

    std::shared_ptr<apache::thrift::transport::TMemoryBuffer> m_buffer;
    Protocol m_protocol;
};

/// Decodes one message at a time from a frame's bytes where they lie, with a reused buffer and
/// protocol.
class Decoder
{
public:
    Decoder();

    /// Loads a frame and reads its message header. The frame's bytes must stay in place until end().
    void begin(const char *data, quint32 size, std::string &name, apache::thrift::protocol::TMessageType &type, int32_t &seqid);
    Protocol *protocol() { return &m_protocol; }
    void end();

private:
    std::shared_ptr<apache::thrift::transport::TMemoryBuffer> m_buffer;
    Protocol m_protocol;
};

/// The JSON text of one piece of an answer, about payload.bytes long.
std::string pieceData(int index, bool last, const Payload &payload);

/// One streamed chunk for taskId: "taskId", "msg_finished" and "data" (pieceData).
lumo::toviipc::CopilotIpcArg chunk(const std::string &taskId, int index, bool last, const Payload &payload = Payload());

} // namespace BenchWire

#endif
