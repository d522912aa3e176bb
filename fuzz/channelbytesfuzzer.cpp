// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// The channel's incoming bytes, arbitrary, as a socket delivers them: in pieces of varying size.
//
// First the frame reader alone, through prepare()/commit() as the channel reads and through
// append(), with a small maximum frame size: every frame it hands out must be exactly the one a
// plain reading of the whole stream finds, in the same order, and it must stop for good at the
// first header claiming more than the maximum. Then the same pieces go to a host channel
// (processIncomingBytes), which cuts frames, serves calls through the IPC client's processor
// (pushed messages converted as the library does), matches replies and ends the connection on
// faults: nothing may crash, hang or trip a sanitizer.
//
// Input: byte 0 picks the reader's maximum frame size, byte 1 seeds the piece sizes, the rest is
// the stream.

#include "fuzzhandler.h"

#include <lumolite/kchannelnotifyhandler.h>
#include <lumolite/kframereader.h>
#include <lumolite/kipcclientchannel.h>
#include <lumolite/kipcclientchannel_p.h>

#include <QtGlobal>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct Frame {
    size_t offset;
    quint32 size;
};

void check(bool ok)
{
    fuzzCheck(ok);
}

struct Piece {
    size_t offset;
    size_t size;
    bool viaPrepare;
    size_t room;
};

/// The sizes in which a socket hands the stream over, drawn from the seed.
std::vector<Piece> piecesOf(size_t streamSize, uint32_t seed)
{
    std::vector<Piece> pieces;
    for (size_t fed = 0; fed < streamSize;) {
        seed = seed * 1103515245u + 12345u;
        const size_t piece = std::min<size_t>(streamSize - fed, 1 + (seed >> 16) % 97);
        pieces.push_back(Piece{fed, piece, (seed & 0x8000) == 0, piece + (seed >> 8) % 64});
        fed += piece;
    }
    return pieces;
}

void dropLogLine(QtMsgType, const QMessageLogContext &, const QString &) { }

/// The frames of the whole stream, read plainly; oversized when a complete header claims more
/// than max.
std::vector<Frame> referenceFrames(const uint8_t *data, size_t size, quint32 max, bool *oversized)
{
    std::vector<Frame> frames;
    size_t at = 0;
    *oversized = false;
    while (size - at >= 4) {
        const quint32 length =
            (quint32(data[at]) << 24) | (quint32(data[at + 1]) << 16) | (quint32(data[at + 2]) << 8) | quint32(data[at + 3]);
        if (length > max) {
            *oversized = true;
            break;
        }
        if (size - at - 4 < length)
            break;
        frames.push_back(Frame{at + 4, length});
        at += 4 + length;
    }
    return frames;
}

std::shared_ptr<apache::thrift::async::TAsyncBufferProcessor> processor()
{
    static const std::shared_ptr<apache::thrift::async::TAsyncBufferProcessor> instance = makeFuzzProcessor();
    return instance;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The channel warns about every fault it meets; here that is most inputs.
    qInstallMessageHandler(dropLogLine);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t inputSize)
{
    if (inputSize < 2)
        return 0;
    static const quint32 maxSizes[] = {0, 1, 7, 64, 300, 4096, KFrameReader::DefaultMaxFrameSize, 0xffffffffu};
    const quint32 max = maxSizes[input[0] % (sizeof(maxSizes) / sizeof(maxSizes[0]))];
    uint32_t seed = input[1] | 1u;
    const uint8_t *stream = input + 2;
    const size_t streamSize = inputSize - 2;

    bool expectOversized = false;
    const std::vector<Frame> expected = referenceFrames(stream, streamSize, max, &expectOversized);

    const std::vector<Piece> pieces = piecesOf(streamSize, seed);

    KFrameReader reader(max);
    size_t fed = 0;
    size_t consumed = 0;
    size_t frameIndex = 0;
    bool oversized = false;
    for (const Piece &piece : pieces) {
        if (oversized)
            break;
        if (!piece.viaPrepare) {
            reader.append(reinterpret_cast<const char *>(stream + piece.offset), qint64(piece.size));
        } else {
            // Room for more than arrives, as a socket read may return less than was asked.
            char *into = reader.prepare(qint64(piece.room));
            std::memcpy(into, stream + piece.offset, piece.size);
            reader.commit(qint64(piece.size));
        }
        fed += piece.size;
        for (;;) {
            const KFrameReader::Status status = reader.next();
            if (status == KFrameReader::NeedMore)
                break;
            if (status == KFrameReader::Oversized) {
                oversized = true;
                break;
            }
            check(frameIndex < expected.size());
            const Frame &want = expected[frameIndex++];
            check(reader.frameSize() == want.size);
            check(want.size == 0 || std::memcmp(reader.frameData(), stream + want.offset, want.size) == 0);
            consumed = want.offset + want.size;
        }
        if (!oversized)
            check(reader.bufferedBytes() == qint64(fed - consumed));
    }
    check(frameIndex == expected.size());
    check(oversized == expectOversized);
    check(reader.isOversized() == expectOversized);
    if (oversized)
        check(reader.next() == KFrameReader::Oversized);
    reader.clear();
    check(reader.bufferedBytes() == 0 && !reader.isOversized());

    // The channel, as it reads from its socket. A new one for every input, so that no state
    // carries over from one input to the next.
    KIPCClientChannel channel(std::make_shared<KChannelNotifyHandler>());
    channel.setServiceProcessor(processor());
    for (const Piece &piece : pieces)
        KIPCClientChannelHooks::processIncomingBytes(&channel, reinterpret_cast<const char *>(stream + piece.offset), qint64(piece.size));
    check(!channel.good());
    return 0;
}
