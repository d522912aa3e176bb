// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_IPC_TOVICOMPACTCURSOR_H
#define TOVI_IPC_TOVICOMPACTCURSOR_H

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

/// Walks the bytes of a compact-protocol message laid out as Thrift's writers lay one out. Each
/// step is true only when what it expects is there whole; whatever else comes is left to Thrift's
/// own decoder, which says what it makes of it.
class ToviCompactCursor
{
public:
    ToviCompactCursor(const uint8_t *begin, const uint8_t *end)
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

    /// An i32 as the compact protocol writes one: a zigzag-encoded varint.
    bool zigzag32(int32_t *value)
    {
        int32_t raw = 0;
        if (!varint32(&raw))
            return false;
        const uint32_t n = uint32_t(raw);
        *value = int32_t((n >> 1) ^ (0u - (n & 1)));
        return true;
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

    /// A map of strings after its field header: its count, its types (when it has members) and
    /// each key and value as views of the bytes, in the order written.
    bool stringMap(std::vector<std::pair<std::string_view, std::string_view>> *members)
    {
        constexpr uint8_t StringToString = 0x88; // key type binary, value type binary
        int32_t count = 0;
        if (!varint32(&count) || count < 0)
            return false;
        // Each member takes two bytes at least: a count beyond that is a lie, found before any
        // room is made for it.
        if (count > 0 && (!expect(StringToString) || size_t(count) > left() / 2))
            return false;
        members->reserve(size_t(count));
        for (int32_t i = 0; i < count; ++i) {
            std::string_view key, value;
            if (!text(&key) || !text(&value))
                return false;
            members->emplace_back(key, value);
        }
        return true;
    }

private:
    const uint8_t *m_p;
    const uint8_t *const m_end;
};

#endif
