// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "tovijsonspan.h"

#include <cstring>

namespace {

constexpr size_t kNone = std::string::npos;

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

size_t skipSpace(const char *p, size_t i, size_t n)
{
    while (i < n && isSpace(p[i]))
        ++i;
    return i;
}

/// Past the string that opens at i; escaped tells whether it holds a backslash. Strings are
/// most of an answer's text: the quotes are found with memchr, not a byte at a time.
size_t skipString(const char *p, size_t i, size_t n, bool *escaped)
{
    for (size_t from = i + 1; from < n;) {
        const char *quote = static_cast<const char *>(std::memchr(p + from, '"', n - from));
        if (!quote)
            return kNone;
        const size_t q = size_t(quote - p);
        // The quote ends the string unless an odd number of backslashes stands before it.
        size_t backslashes = 0;
        while (q - backslashes > from && p[q - backslashes - 1] == '\\')
            ++backslashes;
        if (!*escaped && std::memchr(p + from, '\\', q - from))
            *escaped = true;
        if (backslashes % 2 == 0)
            return q + 1;
        from = q + 1;
    }
    return kNone;
}

/// More digits in a row than a double holds exactly: a parser rounds such a number, so its
/// text is not what the parsed value reads back as.
constexpr int kExactDigits = 15;

/// Past the value that starts at i; kNone also when it holds a number of more digits than
/// kExactDigits.
size_t skipValue(const char *p, size_t i, size_t n)
{
    if (i >= n)
        return kNone;
    bool escaped = false;
    if (p[i] == '"')
        return skipString(p, i, n, &escaped);
    if (p[i] == '{' || p[i] == '[') {
        int depth = 0;
        int digits = 0;
        while (i < n) {
            const char c = p[i];
            if (c >= '0' && c <= '9') {
                if (++digits > kExactDigits)
                    return kNone;
                ++i;
                continue;
            }
            digits = 0;
            if (c == '"') {
                i = skipString(p, i, n, &escaped);
                if (i == kNone)
                    return kNone;
                continue;
            }
            if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (--depth == 0)
                    return i + 1;
            }
            ++i;
        }
        return kNone;
    }
    // A number or a literal runs to the next delimiter.
    const size_t start = i;
    int digits = 0;
    while (i < n && !isSpace(p[i]) && p[i] != ',' && p[i] != '}' && p[i] != ']') {
        digits = (p[i] >= '0' && p[i] <= '9') ? digits + 1 : 0;
        if (digits > kExactDigits)
            return kNone;
        ++i;
    }
    return i == start ? kNone : i;
}

} // namespace

namespace tovi {

bool lastMemberSpan(const std::string &text, const char *name, size_t *begin, size_t *length)
{
    const char *p = text.data();
    const size_t n = text.size();
    const size_t nameLength = std::strlen(name);
    bool found = false;
    size_t i = skipSpace(p, 0, n);
    if (i >= n || p[i] != '{')
        return false;
    i = skipSpace(p, i + 1, n);
    if (i < n && p[i] == '}')
        return false;
    for (;;) {
        if (i >= n || p[i] != '"')
            return false;
        bool escaped = false;
        const size_t keyEnd = skipString(p, i, n, &escaped);
        if (keyEnd == kNone || escaped)
            return false;
        const size_t keyBegin = i + 1, keyLength = keyEnd - 1 - keyBegin;
        i = skipSpace(p, keyEnd, n);
        if (i >= n || p[i] != ':')
            return false;
        const size_t valueBegin = skipSpace(p, i + 1, n);
        const size_t valueEnd = skipValue(p, valueBegin, n);
        if (valueEnd == kNone)
            return false;
        if (keyLength == nameLength && std::memcmp(p + keyBegin, name, nameLength) == 0) {
            found = true;
            *begin = valueBegin;
            *length = valueEnd - valueBegin;
        }
        i = skipSpace(p, valueEnd, n);
        if (i < n && p[i] == ',') {
            i = skipSpace(p, i + 1, n);
            continue;
        }
        if (i < n && p[i] == '}')
            return found;
        return false;
    }
}

} // namespace tovi
