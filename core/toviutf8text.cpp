// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "toviutf8text.h"

#include "tovijsonlength.h"

#include <QtAlgorithms>

#include <cstddef>

#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define TOVI_UTF8TEXT_SSE2 1
#endif

namespace {

constexpr char kByteOrderMark[] = "\xef\xbb\xbf";

/// Text from its first byte beyond ASCII on, in Qt's decoder. QString::fromUtf8() drops a
/// byte-order mark that stands first in what it is given; here it becomes U+FEFF like any other,
/// each one of them, so that no text is decoded differently for where it was cut.
QString decodedRest(const char *p, const char *end)
{
    int marks = 0;
    while (end - p >= 3 && std::memcmp(p, kByteOrderMark, 3) == 0) {
        p += 3;
        ++marks;
    }
    QString rest = QString::fromUtf8(p, int(end - p));
    if (Q_UNLIKELY(marks > 0))
        rest.prepend(QString(marks, QChar(0xfeff)));
    return rest;
}

/// Where widening the ASCII at the start of a text stopped, and what it found on the way.
struct AsciiRun {
    const char *end; // the first byte not widened: beyond ASCII, or the text's end
    const char *measured; // the escapes of the units before it are counted in extra
    qint64 extra = 0; // what the JSON writer adds to those units
    bool members = false; // a member name or \u escape starts before measured
};

/// Whether a member name or \u escape starts at at, a '"' or '\\': "\"code\"", "\"msg_failed\""
/// or "\\u". Told apart by the byte after the mark: most marks of a text are followed by neither.
bool nameAt(const char *at, const char *end)
{
    const auto starts = [at, end](const char *name, ptrdiff_t length) {
        return end - at >= length && std::memcmp(at, name, size_t(length)) == 0;
    };
    if (end - at < 2)
        return false;
    switch (at[1]) {
    case 'c':
        return starts("\"code\"", 6);
    case 'm':
        return starts("\"msg_failed\"", 12);
    case 'u':
        return at[0] == '\\';
    default:
        return false;
    }
}

/// Widens the ASCII at p into dst. Sixteen bytes at a time with SSE2, counting each block's
/// escapes as it goes; a name begins with one of the marks counted, so only where a '"' or '\\'
/// stands is a name looked for. The rest of the ASCII a byte at a time, eight bytes checked at
/// once.
AsciiRun widenAscii(const char *p, const char *const end, char16_t *dst)
{
    AsciiRun run;
#ifdef TOVI_UTF8TEXT_SSE2
    const __m128i zero = _mm_setzero_si128();
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    for (; end - p >= 16; p += 16, dst += 16) {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        if (_mm_movemask_epi8(w) != 0)
            break;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst), _mm_unpacklo_epi8(w, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + 8), _mm_unpackhi_epi8(w, zero));
        // Each '"' and '\\' adds one. Signed, and every byte is below 0x80 here: below 0x20 is a
        // control character, which the writer spells as two or six characters; the rare block
        // holding one is measured on its units. Most blocks hold neither.
        const __m128i marks = _mm_or_si128(_mm_cmpeq_epi8(w, quote), _mm_cmpeq_epi8(w, backslash));
        const __m128i control = _mm_cmplt_epi8(w, space);
        if (Q_LIKELY(_mm_movemask_epi8(_mm_or_si128(marks, control)) == 0))
            continue;
        const bool controls = _mm_movemask_epi8(control) != 0;
        if (Q_UNLIKELY(controls))
            run.extra += tovi::jsonStringLength(QStringView(dst, 16)) - 2 - 16;
        for (quint32 m = quint32(_mm_movemask_epi8(marks)); m != 0; m &= m - 1) {
            if (!controls)
                ++run.extra;
            if (!run.members && nameAt(p + qCountTrailingZeroBits(m), end))
                run.members = true;
        }
    }
#endif
    run.measured = p;
    constexpr quint64 highBits = 0x8080808080808080ULL;
    for (; end - p >= 8; p += 8, dst += 8) {
        quint64 w;
        std::memcpy(&w, p, sizeof(w));
        if (w & highBits)
            break;
        for (int i = 0; i < 8; ++i)
            dst[i] = char16_t(p[i]);
    }
    for (; p != end && quint8(*p) < 0x80; ++p, ++dst)
        *dst = char16_t(*p);
    run.end = p;
    return run;
}

} // namespace

namespace tovi {

bool mayHoldNormalisedMembers(std::string_view utf8)
{
    return utf8.find("\"code\"") != std::string_view::npos || utf8.find("\"msg_failed\"") != std::string_view::npos ||
        utf8.find("\\u") != std::string_view::npos;
}

Utf8Text decodeUtf8Text(std::string_view utf8)
{
    Utf8Text out;
    const char *const begin = utf8.data();
    const char *const end = begin + utf8.size();
    if (utf8.empty())
        return {QStringLiteral(""), 2, false};
    if (quint8(*begin) >= 0x80) {
        // Nothing to widen: the decoder makes the text, and the scans read the bytes.
        out.text = decodedRest(begin, end);
        out.jsonLength = jsonStringLength(out.text);
        out.mayHoldNormalisedMembers = mayHoldNormalisedMembers(utf8);
        return out;
    }
    // At most one code unit a byte: the text fits, and shrinks in place past ASCII.
    out.text = QString(int(utf8.size()), Qt::Uninitialized);
    const AsciiRun run = widenAscii(begin, end, reinterpret_cast<char16_t *>(out.text.data()));
    const int measured = int(run.measured - begin);
    if (run.end != end) {
        out.text.resize(int(run.end - begin));
        out.text.append(decodedRest(run.end, end));
    }
    out.jsonLength = measured + run.extra + jsonStringLength(QStringView(out.text).mid(measured));
    out.mayHoldNormalisedMembers = run.members || mayHoldNormalisedMembers(std::string_view(run.measured, size_t(end - run.measured)));
    return out;
}

} // namespace tovi
