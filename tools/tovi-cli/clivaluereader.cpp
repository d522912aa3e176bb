// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "clivaluereader.h"
#include "clitext.h"

#include <QFile>
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
#include <QStringDecoder>
#else
#include <QTextCodec>
#endif

#include <cstdio>

namespace {

// Reads in chunks and gives up past limit, so that a device without end (a pipe that never
// closes, a character device) cannot fill the memory, and a small value costs a small buffer.
bool readBounded(QFile &file, qint64 limit, QByteArray &bytes)
{
    bytes.clear();
    char chunk[64 * 1024];
    for (;;) {
        const qint64 n = file.read(chunk, sizeof chunk);
        if (n < 0)
            return false;
        if (n == 0)
            return file.error() == QFileDevice::NoError;
        if (bytes.size() + n > limit)
            return false;
        bytes.append(chunk, int(n));
    }
}

} // namespace

bool CliValueReader::read(const QString &given, QString &value, QString &error)
{
    if (!given.startsWith(QLatin1Char('@'))) {
        value = given;
        return true;
    }
    if (given.startsWith(QLatin1String("@@"))) {
        value = given.mid(1);
        return true;
    }
    const QString name = given.mid(1);
    if (name.isEmpty()) {
        error = CliText::tr("'@' needs a file name ('@FILE', '@-' for standard input, '@@' for a literal '@')");
        return false;
    }

    QFile file;
    const bool fromStdin = name == QLatin1String("-");
    if (fromStdin) {
        if (m_stdinRead) {
            error = CliText::tr("standard input can be read only once ('@-' is given twice)");
            return false;
        }
        m_stdinRead = true;
        if (!file.open(stdin, QIODevice::ReadOnly)) {
            error = CliText::tr("cannot read standard input: %1").arg(file.errorString());
            return false;
        }
    } else {
        file.setFileName(name);
        if (!file.open(QIODevice::ReadOnly)) {
            error = CliText::tr("cannot read '%1': %2").arg(name, file.errorString());
            return false;
        }
    }
    const QString shown = fromStdin ? CliText::tr("standard input") : QStringLiteral("'%1'").arg(name);
    QByteArray bytes;
    if (!readBounded(file, MaxBytes, bytes)) {
        error = file.error() != QFileDevice::NoError ? CliText::tr("cannot read %1: %2").arg(shown, file.errorString())
                                                     : CliText::tr("%1 holds more than 100 MB, more than one message can carry").arg(shown);
        return false;
    }
    // A value travels as text: bytes that are no UTF-8 would reach the server changed.
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    // Stateless: a sequence the bytes end inside counts as invalid, not as waiting for more.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    value = decoder.decode(bytes);
    if (decoder.hasError()) {
#else
    QTextCodec::ConverterState state;
    value = QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars > 0 || state.remainingChars > 0) {
#endif
        error = CliText::tr("%1 is not UTF-8 text").arg(shown);
        return false;
    }
    return true;
}
