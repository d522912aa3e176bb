// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "tovilog.h"

#include <QLoggingCategory>
#include <QStringBuilder>

namespace {

// Built on the first call and shared by every later one; C++ makes that first initialisation safe
// when several threads log at once.
const std::wstring &sdkModule()
{
    static const std::wstring name(L"tovisdk");
    return name;
}

const std::wstring &clientModule()
{
    static const std::wstring name(L"toviclient");
    return name;
}

// The category is looked up by module name on the first call only. The reference is kept for the
// life of the process, so later level tests skip the lookup.
const QLoggingCategory &sdkCategory()
{
    static const QLoggingCategory &cat = KxLoggerLite::category(sdkModule());
    return cat;
}

const QLoggingCategory &clientCategory()
{
    static const QLoggingCategory &cat = KxLoggerLite::category(clientModule());
    return cat;
}

QLatin1String levelWord(KxLoggerLite::Level level)
{
    switch (level) {
    case KxLoggerLite::Info:
        return QLatin1String("info");
    case KxLoggerLite::Warning:
        return QLatin1String("warning");
    case KxLoggerLite::Error:
        return QLatin1String("error");
    }
    // A value outside the three levels reads as "info" here, though writeClientLine() writes
    // nothing for it.
    return QLatin1String("info");
}

// Assembled in one allocation: a format string would be parsed anew for every line.
QString formatSdk(const char *function, const QString &message)
{
    // The % operands form a lazy expression that refers to its parts; converting it to the QString
    // return type sizes and fills the result while they are still alive.
    return QLatin1String("func: ") % QLatin1String(function) % QLatin1String(", info: ") % message;
}

QString formatClient(KxLoggerLite::Level level, const char *function, const QString &message)
{
    return QLatin1String("__ai_copilot__>func: ") % QLatin1String(function) % QLatin1String(", ") % levelWord(level) % QLatin1String(": ") %
        message;
}

} // namespace

namespace tovilog {

/// QString::toStdWString(text), without its UTF-16 decoder for the text nearly every line is:
/// code units below the surrogates are code points as they are; anything else goes to Qt.
std::wstring toWide(const QString &text)
{
    std::wstring out(size_t(text.size()), L'\0');
    const ushort *units = text.utf16();
    for (int i = 0; i < text.size(); ++i) {
        // The bound also catches U+E000 to U+FFFF, which are not surrogates: 0x00e9 is copied as
        // it is, while 0xff01 sends the whole text to Qt, with the same result but slower. The
        // partly filled out is dropped.
        if (units[i] >= 0xd800)
            return text.toStdWString();
        out[size_t(i)] = wchar_t(units[i]);
    }
    return out;
}

bool sdkInfoEnabled()
{
    return sdkCategory().isInfoEnabled();
}

bool clientEnabled(KxLoggerLite::Level level)
{
    return KxLoggerLite::isEnabled(clientCategory(), level);
}

// Formats without testing the level; TOVI_SDK_INFO asks sdkInfoEnabled() first.
void sdkInfo(const char *function, const QString &message)
{
    KxLoggerLite::writeInfo(sdkModule(), toWide(formatSdk(function, message)));
}

// The text depends on the arguments alone, which lets TOVI_CLIENT_FIXED_LOG keep one line and
// write it repeatedly.
std::wstring clientLine(KxLoggerLite::Level level, const char *function, const QString &message)
{
    return toWide(formatClient(level, function, message));
}

void writeClientLine(KxLoggerLite::Level level, const std::wstring &line)
{
    switch (level) {
    case KxLoggerLite::Info:
        KxLoggerLite::writeInfo(clientModule(), line);
        break;
    case KxLoggerLite::Warning:
        KxLoggerLite::writeWarning(clientModule(), line);
        break;
    case KxLoggerLite::Error:
        KxLoggerLite::writeError(clientModule(), line);
        break;
    }
}

void client(KxLoggerLite::Level level, const char *function, const QString &message)
{
    writeClientLine(level, clientLine(level, function, message));
}

} // namespace tovilog
