// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// A server's text decoded in one pass (tovi::decodeUtf8Text) against the steps it stands for:
// Qt's decoder with every byte-order mark kept, the length of the text the JSON writer makes, and
// whether a quoted member name normalisation reads, or a \u escape, is in the bytes. Any
// difference is a finding, as is a read past the input (the input lies in a buffer of exactly its
// size).
//
// Input: the text's bytes.

#include "fuzzhandler.h"

#include "toviutf8text.h"

#include <lumolite/jsonhelper.h>

#include <QVariantMap>

#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1024 * 1024)
        return 0;
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    const tovi::Utf8Text decoded = tovi::decodeUtf8Text(bytes);

    // An ASCII byte before the text keeps Qt's decoder from taking a leading mark for a header.
    const std::string prefixed = "a" + std::string(bytes);
    const QString expected = QString::fromUtf8(prefixed.data(), int(prefixed.size())).mid(1);
    fuzzCheck(decoded.text == expected);
    // {"":...}: two braces, the empty name's two quotes and a colon around the value.
    fuzzCheck(decoded.jsonLength == JsonHelper::convertVariantToString(QVariantMap{{QString(), expected}}).size() - 5);
    const bool names = bytes.find("\"code\"") != std::string_view::npos || bytes.find("\"msg_failed\"") != std::string_view::npos ||
        bytes.find("\\u") != std::string_view::npos;
    fuzzCheck(decoded.mayHoldNormalisedMembers == names);
    fuzzCheck(tovi::mayHoldNormalisedMembers(bytes) == names);
    return 0;
}
