// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_CORE_TOVIUTF8TEXT_H
#define TOVI_CORE_TOVIUTF8TEXT_H

#include <QString>

#include <string_view>

namespace tovi {

/// A server's UTF-8 text as the library hands it on, with what the reading of its bytes found
/// on the way.
struct Utf8Text {
    /// The text: bad bytes become U+FFFD as QString::fromUtf8() makes them, and a byte-order
    /// mark at the start is kept as U+FEFF (the value reaches the caller as the server wrote it).
    QString text;
    /// jsonStringLength(text): the length of text written as a JSON string, its quotes included.
    qint64 jsonLength = 0;
    /// Whether the bytes hold "\"code\"", "\"msg_failed\"" or a \u escape. Only then can the
    /// text, read as JSON, hold the members a result's normalisation reads: a member's name is a
    /// string, written between quotes, its letters as they are or escaped.
    bool mayHoldNormalisedMembers = false;
};

/// Decodes utf8 in one pass over its bytes that also measures it and looks for the member
/// names: ASCII, nearly all of a result, is widened sixteen bytes at a time where the processor
/// has SSE2 (eight elsewhere); from the first byte beyond ASCII Qt's decoder takes the rest.
Utf8Text decodeUtf8Text(std::string_view utf8);

/// Only the flag of decodeUtf8Text(), for text that is not decoded afterwards.
bool mayHoldNormalisedMembers(std::string_view utf8);

} // namespace tovi

#endif
