// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "kxloggerlite.h"

#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QString>

#include <map>
#include <memory>

namespace {

struct CategoryEntry {
    std::string name; // QLoggingCategory keeps the pointer, so the bytes must outlive it
    std::unique_ptr<QLoggingCategory> category;
};

struct CategoryRegistry {
    QMutex mutex;
    std::map<std::wstring, CategoryEntry> entries;
};

CategoryRegistry &registry()
{
    static CategoryRegistry r;
    return r;
}

QtMsgType messageType(KxLoggerLite::Level level)
{
    switch (level) {
    case KxLoggerLite::Info:
        return QtInfoMsg;
    case KxLoggerLite::Warning:
        return QtWarningMsg;
    case KxLoggerLite::Error:
        return QtCriticalMsg;
    }
    return QtInfoMsg;
}

/// QString::fromStdWString(text), without its UTF-32 decoder for the text nearly every line is:
/// code points below the surrogates are code units as they are. Anything else (surrogates, a
/// byte order mark, which the decoder drops at the start, code points beyond the basic plane)
/// goes to the decoder.
QString fromWide(const std::wstring &text)
{
    QString out(int(text.size()), Qt::Uninitialized);
    QChar *into = out.data();
    for (const wchar_t c : text) {
        if (quint32(c) >= 0xd800)
            return QString::fromStdWString(text);
        *into++ = QChar(ushort(c));
    }
    return out;
}

void write(const std::wstring &module, KxLoggerLite::Level level, const std::wstring &message)
{
    const QLoggingCategory &cat = KxLoggerLite::category(module);
    if (!KxLoggerLite::isEnabled(cat, level))
        return;
    // The text goes to Qt's message handler as it is, as QMessageLogger would hand it on (fatal
    // warnings included): no format string to expand, no round trip through UTF-8, no stream to
    // set up for a single item.
    const QMessageLogContext context(nullptr, 0, nullptr, cat.categoryName());
    qt_message_output(messageType(level), context, fromWide(message));
}

} // namespace

const QLoggingCategory &KxLoggerLite::category(const std::wstring &module)
{
    CategoryRegistry &r = registry();
    QMutexLocker locker(&r.mutex);
    auto it = r.entries.find(module);
    if (it == r.entries.end()) {
        CategoryEntry entry;
        entry.name = QString::fromStdWString(module).toStdString();
        if (entry.name.empty())
            entry.name = "lumolite";
        it = r.entries.emplace(module, std::move(entry)).first;
        it->second.category = std::make_unique<QLoggingCategory>(it->second.name.c_str(), QtWarningMsg);
    }
    return *it->second.category;
}

bool KxLoggerLite::isEnabled(const std::wstring &module, Level level)
{
    return isEnabled(category(module), level);
}

bool KxLoggerLite::isEnabled(const QLoggingCategory &category, Level level)
{
    switch (level) {
    case Info:
        return category.isInfoEnabled();
    case Warning:
        return category.isWarningEnabled();
    case Error:
        return category.isCriticalEnabled();
    }
    return false;
}

void KxLoggerLite::writeInfo(const std::wstring &module, const std::wstring &message)
{
    write(module, Info, message);
}

void KxLoggerLite::writeWarning(const std::wstring &module, const std::wstring &message)
{
    write(module, Warning, message);
}

void KxLoggerLite::writeError(const std::wstring &module, const std::wstring &message)
{
    write(module, Error, message);
}
