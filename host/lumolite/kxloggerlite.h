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
class LUMOLITE_EXPORT KxLoggerLite
{
public:
    enum Level { Info, Warning, Error };

    static void writeInfo(const std::wstring &module, const std::wstring &message);
    static void writeWarning(const std::wstring &module, const std::wstring &message);
    static void writeError(const std::wstring &module, const std::wstring &message);

    /// True when a line of this level for this module would be written anywhere; callers use it
    /// to skip building message text nobody reads.
    static bool isEnabled(const std::wstring &module, Level level);
    /// The same for a module's category already at hand.
    static bool isEnabled(const QLoggingCategory &category, Level level);

    /// The category that carries a module's lines (created on first use, never destroyed).
    static const QLoggingCategory &category(const std::wstring &module);
};

#endif
