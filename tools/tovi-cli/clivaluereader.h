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
    /// How long a pipe or FIFO may take to give its whole content (the command's --timeout).
    void setWaitLimitMs(int ms) { m_waitLimitMs = ms; }

private:
    bool m_stdinRead = false;
    int m_waitLimitMs = 60 * 1000;
};

#endif
