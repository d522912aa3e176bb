// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_IPC_TOVIPUSHREADER_H
#define TOVI_IPC_TOVIPUSHREADER_H

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

/// The members of a pushed message's map as they lie in its bytes: each key and value a view of
/// the UTF-8 text the server wrote, in the order written, a repeated key as often as it came.
using ToviPushedMembers = std::vector<std::pair<std::string_view, std::string_view>>;

/// A pushed chat message read where its bytes lie.
struct ToviPushedPiece {
    int32_t seqid = 0;
    ToviPushedMembers members;
};

/// Reads a newChatMsg call of the compact protocol laid out as Thrift's writers lay one out: the
/// header, the argument as field 1, its action as field 1 and its map of strings as field 2, both
/// ends of the structs, and nothing after. Nothing is copied: piece's views point into data.
///
/// True only for such a message whole; Thrift's generated decoder then reads the same sequence
/// number and, keeping each key's last value, the same map. False for anything else, however
/// sound (fields in another order or written in their long form, an unknown field, a map declared
/// of other types) or lying (a size beyond the end, bytes left over): what the generated decoder
/// makes of those is its own to say, so they go to it.
bool readPlainPush(const uint8_t *data, size_t size, ToviPushedPiece *piece);

#endif
