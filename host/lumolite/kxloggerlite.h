// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef LUMOLITE_KXLOGGERLITE_H
#define LUMOLITE_KXLOGGERLITE_H

#include <lumolite/lumolite_export.h>

#include <string>

class QLoggingCategory;

/// The host's logger. Each module name is a QLoggingCategory of the same name ("tovisdk",
/// "toviclient", ...), so a host's message handler and QT_LOGGING_RULES decide where lines go.
/// Info lines are off by default (the library logs on every request); turn them on with
/// QT_LOGGING_RULES="tovisdk.info=true;toviclient.info=true".
///
/// Every operation is static and thread-safe.
///
/// \since 1.2
class LUMOLITE_EXPORT KxLoggerLite
{
public:
    /// The level of a line, and of the Qt message it becomes.
    enum Level {
        Info, ///< qCInfo(); off by default
        Warning, ///< qCWarning()
        Error, ///< qCCritical()
    };

    /// Writes an info line.
    /// \param module The module, which names the logging category.
    /// \param message The line.
    static void writeInfo(const std::wstring &module, const std::wstring &message);
    /// Writes a warning.
    /// \param module The module, which names the logging category.
    /// \param message The line.
    static void writeWarning(const std::wstring &module, const std::wstring &message);
    /// Writes an error line.
    /// \param module The module, which names the logging category.
    /// \param message The line.
    static void writeError(const std::wstring &module, const std::wstring &message);

    /// Whether a line would be written anywhere; callers use it to skip building message text
    /// nobody reads.
    /// \param module The module.
    /// \param level The line's level.
    /// \return True when the module's category has that level enabled.
    static bool isEnabled(const std::wstring &module, Level level);
    /// The same for a module's category already at hand.
    /// \param category The module's category, as category() gives it.
    /// \param level The line's level.
    /// \return True when the category has that level enabled.
    static bool isEnabled(const QLoggingCategory &category, Level level);

    /// The category that carries a module's lines.
    /// \param module The module.
    /// \return The category of the module's name, created on first use and never destroyed.
    static const QLoggingCategory &category(const std::wstring &module);
};

#endif
