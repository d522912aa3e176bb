// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "kframereader.h"

#include <algorithm>
#include <cstring>

KFrameReader::KFrameReader(quint32 maxFrameSize)
    : m_maxFrameSize(maxFrameSize)
{
}

char *KFrameReader::prepare(qint64 size)
{
    m_frameData = nullptr;
    m_frameSize = 0;
    const size_t want = size > 0 ? size_t(size) : 0;
    if (m_begin == m_end) {
        // Everything was consumed: start again at the front without moving anything.
        m_begin = m_end = 0;
    }
    if (m_capacity - m_end < want) {
        if (m_begin > 0) {
            std::memmove(m_buffer.get(), m_buffer.get() + m_begin, m_end - m_begin);
            m_end -= m_begin;
            m_begin = 0;
        }
        if (m_capacity - m_end < want) {
            // Doubling, so that a large frame is copied about once while it arrives; but not far
            // past the end of the frame being received: doubling past it would hold nearly twice
            // the frame. Room for one read beyond its end stays, so that the read completing the
            // frame, which brings the start of the next, need not move the whole frame again.
            // The claimed length only ever lowers the size.
            size_t grown = m_capacity < 4096 ? 4096 : m_capacity * 2;
            const size_t frameEnd = size_t(HeaderSize) + pendingFrameSize() + size_t(ReadBeyondFrame);
            if (frameEnd < grown)
                grown = frameEnd;
            if (grown < m_end + want)
                grown = m_end + want;
            reallocate(grown);
        }
    }
    return m_buffer.get() + m_end;
}

void KFrameReader::reallocate(size_t capacity)
{
    // new char[] leaves the bytes as they are: only the buffered ones are copied.
    std::unique_ptr<char[]> buffer(new char[capacity]);
    if (m_end > m_begin)
        std::memcpy(buffer.get(), m_buffer.get() + m_begin, m_end - m_begin);
    m_end -= m_begin;
    m_begin = 0;
    m_buffer = std::move(buffer);
    m_capacity = capacity;
}

void KFrameReader::commit(qint64 size)
{
    // The caller must not commit more than prepare() made room for; zero or a negative read result
    // changes nothing.
    if (size > 0)
        m_end += size_t(size);
}

void KFrameReader::append(const char *data, qint64 size)
{
    if (size <= 0)
        return;
    std::memcpy(prepare(size), data, size_t(size));
    commit(size);
}

quint32 KFrameReader::pendingFrameSize() const
{
    if (m_end - m_begin < size_t(HeaderSize))
        return 0;
    const auto *header = reinterpret_cast<const unsigned char *>(m_buffer.get() + m_begin);
    return (quint32(header[0]) << 24) | (quint32(header[1]) << 16) | (quint32(header[2]) << 8) | quint32(header[3]);
}

KFrameReader::Status KFrameReader::next()
{
    m_frameData = nullptr;
    m_frameSize = 0;
    if (m_oversized)
        return Oversized;
    const size_t available = m_end - m_begin;
    if (available < size_t(HeaderSize)) {
        releaseSpareCapacity();
        return NeedMore;
    }
    const quint32 size = pendingFrameSize();
    if (size > m_maxFrameSize) {
        m_oversized = true;
        return Oversized;
    }
    if (available - size_t(HeaderSize) < size) {
        releaseSpareCapacity();
        return NeedMore;
    }
    m_frameData = m_buffer.get() + m_begin + HeaderSize;
    m_frameSize = size;
    m_begin += size_t(HeaderSize) + size;
    return FrameReady;
}

void KFrameReader::releaseSpareCapacity()
{
    const size_t buffered = m_end - m_begin;
    // While a frame grows the buffer, it holds more than a quarter of it; far less means the
    // large frame is gone and what is left is the start of an ordinary one.
    if (m_capacity <= size_t(RetainedCapacity) || buffered > m_capacity / 4)
        return;
    reallocate(std::max<size_t>(buffered, 4096));
}

void KFrameReader::clear()
{
    m_buffer.reset();
    m_capacity = 0;
    m_begin = m_end = 0;
    m_frameData = nullptr;
    m_frameSize = 0;
    m_oversized = false;
}

void KFrameReader::writeHeader(quint32 size, char *out)
{
    out[0] = char((size >> 24) & 0xff);
    out[1] = char((size >> 16) & 0xff);
    out[2] = char((size >> 8) & 0xff);
    out[3] = char(size & 0xff);
}

QByteArray KFrameReader::frame(const char *data, quint32 size)
{
    QByteArray out(int(HeaderSize + size), Qt::Uninitialized);
    writeHeader(size, out.data());
    // An empty payload yields just the header, and data may then be null.
    if (size > 0)
        std::memcpy(out.data() + HeaderSize, data, size);
    return out;
}
