#include "kxloggerlite.h"

#include <QDebug>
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

void write(const std::wstring &module, KxLoggerLite::Level level, const std::wstring &message)
{
    const QLoggingCategory &cat = KxLoggerLite::category(module);
    // The text goes to Qt's message handler as it is: no format string to expand, no round trip
    // through UTF-8. QDebug drops the space it would add after the only item.
    switch (level) {
    case KxLoggerLite::Info:
        if (cat.isInfoEnabled())
            QMessageLogger(nullptr, 0, nullptr).info(cat).noquote() << QString::fromStdWString(message);
        break;
    case KxLoggerLite::Warning:
        if (cat.isWarningEnabled())
            QMessageLogger(nullptr, 0, nullptr).warning(cat).noquote() << QString::fromStdWString(message);
        break;
    case KxLoggerLite::Error:
        if (cat.isCriticalEnabled())
            QMessageLogger(nullptr, 0, nullptr).critical(cat).noquote() << QString::fromStdWString(message);
        break;
    }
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
    const QLoggingCategory &cat = category(module);
    switch (level) {
    case Info:
        return cat.isInfoEnabled();
    case Warning:
        return cat.isWarningEnabled();
    case Error:
        return cat.isCriticalEnabled();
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
