// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "tovipushreader.h"

#include <cstring>

namespace {

// The compact protocol's bytes of a pushed message, in the order they come.
constexpr uint8_t kProtocolId = 0x82;
constexpr uint8_t kVersionAndCall = 0x21; // version 1, type call (1) in the high three bits
constexpr char kPushName[] = "newChatMsg";
constexpr uint8_t kStructField1 = 0x1c; // field id delta 1, type struct
constexpr uint8_t kStringField1 = 0x18; // field id delta 1, type binary
constexpr uint8_t kMapField2 = 0x1b; // field id delta 1 (after 1), type map
constexpr uint8_t kStringToString = 0x88; // key type binary, value type binary
constexpr uint8_t kStop = 0x00;

class Cursor
{
public:
    Cursor(const uint8_t *begin, const uint8_t *end)
        : m_p(begin)
        , m_end(end)
    {
    }

    bool atEnd() const { return m_p == m_end; }
    size_t left() const { return size_t(m_end - m_p); }

    bool expect(uint8_t byte)
    {
        if (m_p == m_end || *m_p != byte)
            return false;
        ++m_p;
        return true;
    }

    /// A varint of at most five bytes, kept to its low 32 bits as Thrift's 32-bit varint reader
    /// keeps it. Longer ones (Thrift reads up to ten) are left to Thrift.
    bool varint32(int32_t *value)
    {
        uint64_t v = 0;
        for (int i = 0; i < 5 && m_p != m_end; ++i) {
            const uint8_t byte = *m_p++;
            v |= uint64_t(byte & 0x7f) << (7 * i);
            if (!(byte & 0x80)) {
                *value = int32_t(uint32_t(v));
                return true;
            }
        }
        return false;
    }

    /// A string: its length as a varint, then its bytes, all of them there.
    bool text(std::string_view *out)
    {
        int32_t size = 0;
        if (!varint32(&size) || size < 0 || size_t(size) > left())
            return false;
        *out = std::string_view(reinterpret_cast<const char *>(m_p), size_t(size));
        m_p += size;
        return true;
    }

private:
    const uint8_t *m_p;
    const uint8_t *const m_end;
};

} // namespace

bool readPlainPush(const uint8_t *data, size_t size, ToviPushedPiece *piece)
{
    piece->members.clear();
    if (!data)
        return false;
    Cursor in(data, data + size);
    std::string_view name, action;
    int32_t count = 0;
    if (!in.expect(kProtocolId) || !in.expect(kVersionAndCall) || !in.varint32(&piece->seqid) || !in.text(&name) ||
        name != std::string_view(kPushName, sizeof(kPushName) - 1) || !in.expect(kStructField1) || !in.expect(kStringField1) ||
        !in.text(&action) || !in.expect(kMapField2) || !in.varint32(&count) || count < 0)
        return false;
    // Each member takes two bytes at least: a count beyond that is a lie, found before any room
    // is made for it.
    if (count > 0 && (!in.expect(kStringToString) || size_t(count) > in.left() / 2))
        return false;
    piece->members.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        std::string_view key, value;
        if (!in.text(&key) || !in.text(&value))
            return false;
        piece->members.emplace_back(key, value);
    }
    // The argument's end, the arguments' end, and nothing after them.
    return in.expect(kStop) && in.expect(kStop) && in.atEnd();
}
