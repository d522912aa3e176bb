// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_TOVICLI_CLIVALUEREADER_H
#define TOVI_TOVICLI_CLIVALUEREADER_H

#include <QString>

/// Reads the value given to a KEY=VALUE pair or to --ext, as curl reads -d: "@FILE" stands for
/// the content of FILE, "@-" for standard input (read once per run), and "@@TEXT" for the text
/// "@TEXT". Any other value is taken as it is. Contents are taken exactly, a final newline
/// included, and must be UTF-8 text no larger than one message can carry.
class CliValueReader
{
public:
    /// The most a file may hold: the largest frame the library accepts.
    static constexpr qint64 MaxBytes = 100 * 1024 * 1024;

    /// Sets value from given; false with error set when a file cannot be used.
    bool read(const QString &given, QString &value, QString &error);

private:
    /// The bytes as UTF-8 text; false, naming what they came from (shown), when they are not.
    static bool decode(const QByteArray &bytes, const QString &shown, QString &value, QString &error);

    bool m_stdinRead = false;
};

#endif
