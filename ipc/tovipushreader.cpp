// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "tovipushreader.h"

#include "tovicompactcursor.h"

#include <cstring>

namespace {

// The compact protocol's bytes of a pushed message, in the order they come.
constexpr uint8_t kProtocolId = 0x82;
constexpr uint8_t kVersionAndCall = 0x21; // version 1, type call (1) in the high three bits
constexpr char kPushName[] = "newChatMsg";
constexpr uint8_t kStructField1 = 0x1c; // field id delta 1, type struct
constexpr uint8_t kStringField1 = 0x18; // field id delta 1, type binary
constexpr uint8_t kMapField2 = 0x1b; // field id delta 1 (after 1), type map
constexpr uint8_t kStop = 0x00;

using Cursor = ToviCompactCursor;

} // namespace

bool readPlainPush(const uint8_t *data, size_t size, ToviPushedPiece *piece)
{
    piece->members.clear();
    if (!data)
        return false;
    Cursor in(data, data + size);
    std::string_view name, action;
    if (!in.expect(kProtocolId) || !in.expect(kVersionAndCall) || !in.varint32(&piece->seqid) || !in.text(&name) ||
        name != std::string_view(kPushName, sizeof(kPushName) - 1) || !in.expect(kStructField1) || !in.expect(kStringField1) ||
        !in.text(&action) || !in.expect(kMapField2) || !in.stringMap(&piece->members))
        return false;
    // The argument's end, the arguments' end, and nothing after them.
    return in.expect(kStop) && in.expect(kStop) && in.atEnd();
}
