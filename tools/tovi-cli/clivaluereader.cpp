// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "clivaluereader.h"
#include "clitext.h"

#include <QElapsedTimer>
#include <QFile>
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
#include <QStringDecoder>
#else
#include <QTextCodec>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#endif

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

#ifdef Q_OS_UNIX
enum class ReadEnd { Whole, TooLarge, TimedOut, Failed };

/// Reads fd to its end in chunks and gives up past limit, so that a device without end (a pipe
/// that never closes, a character device) cannot fill the memory, and a small value costs a
/// small buffer. A pipe or FIFO is waited for at most waitMs in all: one nobody writes to, or
/// whose writer never finishes, must not hold the tool past its time limit.
ReadEnd readBounded(int fd, bool waits, qint64 limit, int waitMs, QByteArray &bytes, int *error)
{
    bytes.clear();
    QElapsedTimer clock;
    clock.start();
    char chunk[64 * 1024];
    for (;;) {
        if (waits) {
            const qint64 left = waitMs - clock.elapsed();
            if (left <= 0)
                return ReadEnd::TimedOut;
            pollfd p{fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, int(left));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready < 0) {
                *error = errno;
                return ReadEnd::Failed;
            }
            if (ready == 0)
                return ReadEnd::TimedOut;
        }
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (n < 0) {
            *error = errno;
            return ReadEnd::Failed;
        }
        if (n == 0)
            return ReadEnd::Whole;
        if (bytes.size() + n > limit)
            return ReadEnd::TooLarge;
        bytes.append(chunk, int(n));
    }
}
#else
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
#endif

#ifdef Q_OS_WIN
// QFile cannot open the C library's stdin on Windows, and in text mode the C library would turn
// CR LF into LF and stop at a Ctrl+Z: the bytes are read as they are, through the C library.
// False with error 0 when there are more than limit bytes.
bool readStandardInput(qint64 limit, QByteArray &bytes, int *error)
{
    bytes.clear();
    *error = 0;
    if (_setmode(_fileno(stdin), _O_BINARY) == -1) {
        *error = errno;
        return false;
    }
    char chunk[64 * 1024];
    for (;;) {
        const size_t n = std::fread(chunk, 1, sizeof chunk, stdin);
        if (bytes.size() + qint64(n) > limit)
            return false;
        bytes.append(chunk, int(n));
        if (n < sizeof chunk) {
            if (std::ferror(stdin)) {
                *error = errno ? errno : EIO;
                return false;
            }
            return true;
        }
    }
}
#endif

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

    const bool fromStdin = name == QLatin1String("-");
    if (fromStdin) {
        if (m_stdinRead) {
            error = CliText::tr("standard input can be read only once ('@-' is given twice)");
            return false;
        }
        m_stdinRead = true;
    }
    const QString shown = fromStdin ? CliText::tr("standard input") : QStringLiteral("'%1'").arg(name);
    QByteArray bytes;
#ifdef Q_OS_UNIX
    // Opened without waiting: opening a FIFO waits for a writer, for good when none comes.
    const int fd = fromStdin ? STDIN_FILENO : ::open(QFile::encodeName(name).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = CliText::tr("cannot read '%1': %2").arg(name, systemError(errno));
        return false;
    }
    struct stat info;
    const bool waits = ::fstat(fd, &info) == 0 && !S_ISREG(info.st_mode);
    int readError = 0;
    const ReadEnd end = readBounded(fd, waits, MaxBytes, m_waitLimitMs, bytes, &readError);
    if (!fromStdin)
        ::close(fd);
    switch (end) {
    case ReadEnd::Whole:
        break;
    case ReadEnd::TooLarge:
        error = CliText::tr("%1 holds more than 100 MB, more than one message can carry").arg(shown);
        return false;
    case ReadEnd::TimedOut:
        error = CliText::tr("%1 gave no end of its content within %2 s (--timeout)").arg(shown).arg(m_waitLimitMs / 1000.0);
        return false;
    case ReadEnd::Failed:
        error = CliText::tr("cannot read %1: %2").arg(shown, systemError(readError));
        return false;
    }
#else
    QFile file;
#ifdef Q_OS_WIN
    int stdinError = 0;
    if (fromStdin && !readStandardInput(MaxBytes, bytes, &stdinError)) {
        error = stdinError != 0 ? CliText::tr("cannot read %1: %2").arg(shown, systemError(stdinError))
                                : CliText::tr("%1 holds more than 100 MB, more than one message can carry").arg(shown);
        return false;
    }
    const bool opened = fromStdin || (file.setFileName(name), file.open(QIODevice::ReadOnly));
#else
    const bool opened = fromStdin ? file.open(stdin, QIODevice::ReadOnly) : (file.setFileName(name), file.open(QIODevice::ReadOnly));
#endif
    if (!opened) {
        error = fromStdin ? CliText::tr("cannot read standard input: %1").arg(file.errorString())
                          : CliText::tr("cannot read '%1': %2").arg(name, file.errorString());
        return false;
    }
    if (file.isOpen() && !readBounded(file, MaxBytes, bytes)) {
        error = file.error() != QFileDevice::NoError ? CliText::tr("cannot read %1: %2").arg(shown, file.errorString())
                                                     : CliText::tr("%1 holds more than 100 MB, more than one message can carry").arg(shown);
        return false;
    }
#endif
    // A value travels as text: bytes that are no UTF-8 would reach the server changed. Taken
    // exactly: a byte-order mark at the start is part of the value, not dropped.
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    // Stateless: a sequence the bytes end inside counts as invalid, not as waiting for more.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    value = decoder.decode(bytes);
    if (decoder.hasError()) {
#else
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    value = QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars > 0 || state.remainingChars > 0) {
#endif
        error = CliText::tr("%1 is not UTF-8 text").arg(shown);
        return false;
    }
    return true;
}
