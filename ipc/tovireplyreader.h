// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_IPC_TOVIREPLYREADER_H
#define TOVI_IPC_TOVIREPLYREADER_H

#include <toviclient/tovitypes.h>

#include "tovipushreader.h"

#include <cstddef>
#include <cstdint>

namespace lumo::toviipc {
class ToviServicesCobClient;
}

/// A reply to copilotIpcCall read where its bytes lie.
struct ToviRepliedResult {
    int32_t seqid = 0;
    int32_t state = 0;
    ToviPushedMembers members;
};

/// Reads a copilotIpcCall reply of the compact protocol laid out as Thrift's writers lay one
/// out: the header, the result's success as field 0, its state as field 1 and its map of strings
/// as field 2, both ends of the structs, and nothing after. Nothing is copied: reply's views point
/// into data.
///
/// True only for such a reply whole; the generated client's recv_copilotIpcCall then reads the
/// same state and, keeping each key's last value, the same map. False for anything else (an
/// exception, another layout, a lying size or count, bytes left over), which is the generated
/// decoder's to read.
bool readPlainReply(const uint8_t *data, size_t size, ToviRepliedResult *reply);

/// readPlainReply() of the reply waiting in client's input buffer. When it reads one, the buffer
/// is left as recv_copilotIpcCall leaves it (read to its end); otherwise it is left untouched.
bool readPlainReply(lumo::toviipc::ToviServicesCobClient *client, ToviRepliedResult *reply);

/// resultFromIpcResult() of the result whose resultMap holds reply's members, each key with its
/// last value, read from the views without building that result.
tovi::ToviIpcResult resultFromRepliedResult(const ToviRepliedResult &reply, qint64 *jsonLength = nullptr);

#endif
