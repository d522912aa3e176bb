// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_CORE_TOVILOG_H
#define TOVI_CORE_TOVILOG_H

#include <lumolite/kxloggerlite.h>

#include <QString>

#include <string>

// The library's two log formats, written through the host logger:
//   module "tovisdk":    "func: <function>, info: <message>"
//   module "toviclient": "__ai_copilot__>func: <function>, <level>: <message>"
// The macros test whether the line is wanted before the message is built, so that a line nobody
// reads costs one atomic load on the request path.

namespace tovilog {

bool sdkInfoEnabled();
bool clientEnabled(KxLoggerLite::Level level);

void sdkInfo(const char *function, const QString &message);
void client(KxLoggerLite::Level level, const char *function, const QString &message);
/// The "toviclient" line of message under function, as client() writes it.
std::wstring clientLine(KxLoggerLite::Level level, const char *function, const QString &message);
/// Writes a line clientLine() made.
void writeClientLine(KxLoggerLite::Level level, const std::wstring &line);

/// text as the host's logger takes it: QString::toStdWString(text), quicker for text that has no
/// surrogates (nearly every line).
std::wstring toWide(const QString &text);

} // namespace tovilog

#define TOVI_SDK_INFO(function, message)                                                                                                   \
    do {                                                                                                                                   \
        if (tovilog::sdkInfoEnabled())                                                                                                     \
            tovilog::sdkInfo(function, message);                                                                                           \
    } while (false)

#define TOVI_CLIENT_LOG(level, function, message)                                                                                          \
    do {                                                                                                                                   \
        if (tovilog::clientEnabled(level))                                                                                                 \
            tovilog::client(level, function, message);                                                                                     \
    } while (false)

// A "toviclient" line whose text never changes, made once: a line written for every call then
// costs its write alone (the per-call warning of a process without the fallback library: its
// text cost 1 500 instructions a call to make).
#define TOVI_CLIENT_FIXED_LOG(level, function, message)                                                                                    \
    do {                                                                                                                                   \
        if (tovilog::clientEnabled(level)) {                                                                                               \
            static const std::wstring fixedLine = tovilog::clientLine(level, function, message);                                           \
            tovilog::writeClientLine(level, fixedLine);                                                                                    \
        }                                                                                                                                  \
    } while (false)

#define TOVI_CLIENT_INFO(function, message) TOVI_CLIENT_LOG(KxLoggerLite::Info, function, message)
#define TOVI_CLIENT_WARNING(function, message) TOVI_CLIENT_LOG(KxLoggerLite::Warning, function, message)
#define TOVI_CLIENT_ERROR(function, message) TOVI_CLIENT_LOG(KxLoggerLite::Error, function, message)

#endif
