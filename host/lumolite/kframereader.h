// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef LUMOLITE_KFRAMEREADER_H
#define LUMOLITE_KFRAMEREADER_H

#include <lumolite/lumolite_export.h>

#include <QByteArray>
#include <QtGlobal>

#include <memory>

/// Cuts a byte stream into frames: a 4-byte big-endian length, then that many bytes (the
/// framing of Thrift's framed transport). The reader knows nothing of sockets: whoever owns the
/// bytes feeds them in, so the same reader serves the host channel, the reference server and a
/// fuzz target.
///
/// Memory grows with the bytes actually received, never with a length a peer claims; a claim
/// above the maximum frame size stops the reader for good (Oversized). Once the frames that made
/// the buffer grow beyond RetainedCapacity are handed out, the memory beyond it is returned.
class LUMOLITE_EXPORT KFrameReader
{
public:
    /// Thrift's default maximum message size (TConfiguration::DEFAULT_MAX_MESSAGE_SIZE).
    static constexpr quint32 DefaultMaxFrameSize = 100 * 1024 * 1024;
    static constexpr int HeaderSize = 4;
    /// Buffer memory kept between frames, so that ordinary traffic reuses one allocation; one
    /// large message must not pin its size for the rest of the connection.
    static constexpr qint64 RetainedCapacity = 1024 * 1024;
    /// Room kept past the end of a large frame while it grows the buffer: what one read of a
    /// local socket may bring of the frames after it.
    static constexpr qint64 ReadBeyondFrame = 256 * 1024;

    enum Status {
        NeedMore, ///< no complete frame buffered
        FrameReady, ///< frameData()/frameSize() hold the next frame
        Oversized, ///< a frame claims more than the maximum; nothing more will be read
    };

    explicit KFrameReader(quint32 maxFrameSize = DefaultMaxFrameSize);

    /// Room for at least size more bytes at the end of the buffer. Write into it, then commit()
    /// the number of bytes written. Invalidates the last frame's pointer.
    char *prepare(qint64 size);
    void commit(qint64 size);
    /// prepare() + copy + commit().
    void append(const char *data, qint64 size);

    /// Moves to the next complete frame. The frame's bytes stay valid until the next next(),
    /// prepare(), append() or clear().
    Status next();
    const char *frameData() const { return m_frameData; }
    quint32 frameSize() const { return m_frameSize; }

    /// Bytes received but not yet handed out as frames.
    qint64 bufferedBytes() const { return qint64(m_end - m_begin); }
    /// The size the next frame claims once its header is buffered, else 0 (read after next()
    /// said NeedMore: how much the frame being received will take).
    quint32 pendingFrameSize() const;
    /// Bytes of memory held for buffering.
    qint64 capacity() const { return qint64(m_capacity); }
    bool isOversized() const { return m_oversized; }
    quint32 maxFrameSize() const { return m_maxFrameSize; }
    /// Applies to frames not yet handed out.
    void setMaxFrameSize(quint32 size) { m_maxFrameSize = size; }
    /// Forgets every buffered byte and the oversized state (a new connection).
    void clear();

    /// The 4-byte header of a frame of size bytes.
    static void writeHeader(quint32 size, char *out);
    /// Header and payload in one array, ready for a socket.
    static QByteArray frame(const char *data, quint32 size);

private:
    void releaseSpareCapacity();

    void reallocate(size_t capacity);

    // Not a std::vector: growing one fills the new memory with zeros that the socket's bytes then
    // overwrite, a second pass over every large frame.
    std::unique_ptr<char[]> m_buffer;
    size_t m_capacity = 0;
    size_t m_begin = 0; // first byte not yet handed out
    size_t m_end = 0; // end of received bytes
    const char *m_frameData = nullptr;
    quint32 m_frameSize = 0;
    quint32 m_maxFrameSize;
    bool m_oversized = false;
};

#endif
