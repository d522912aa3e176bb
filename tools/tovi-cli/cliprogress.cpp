// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "cliprogress.h"
#include "clitext.h"

#include <csignal>
#include <cstdio>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace {

constexpr int RepaintIntervalMs = 200;

// What a signal handler has to write to erase the indication now on screen (0: nothing shown).
volatile std::sig_atomic_t g_shownMode = 0;
constexpr std::sig_atomic_t ShownBesideText = 1;
constexpr std::sig_atomic_t ShownOnOwnLine = 2;

// Straight to the descriptor, as a signal handler may.
void writeStandardError(const char *bytes, unsigned length)
{
#ifdef Q_OS_WIN
    const int written = ::_write(2, bytes, length);
#else
    const ssize_t written = ::write(STDERR_FILENO, bytes, length);
#endif
    (void)written; // nothing more can be done about a failed write here
}

bool isTerminal(FILE *stream)
{
#ifdef Q_OS_WIN
    return ::_isatty(::_fileno(stream)) != 0;
#else
    return ::isatty(::fileno(stream)) != 0;
#endif
}

extern "C" void eraseAndDie(int signalNumber)
{
    static const char besideText[] = "\0338\033[K\n";
    static const char ownLine[] = "\r\033[K";
    if (g_shownMode == ShownBesideText)
        writeStandardError(besideText, sizeof(besideText) - 1);
    else if (g_shownMode == ShownOnOwnLine)
        writeStandardError(ownLine, sizeof(ownLine) - 1);
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

void writeErr(const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

int terminalWidth()
{
#ifdef Q_OS_WIN
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) {
        const int columns = info.srWindow.Right - info.srWindow.Left + 1;
        if (columns > 0)
            return columns;
    }
#else
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
#endif
    return 80;
}

/// Whether the terminal on standard error draws the escape sequences the indication is made of:
/// a Windows console does once asked to.
bool terminalTakesEscapes()
{
#ifdef Q_OS_WIN
    const HANDLE console = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    return GetConsoleMode(console, &mode) &&
        ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) || SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING));
#else
    return true;
#endif
}

// Columns a character takes: East Asian wide and full-width forms take two.
int columnsOf(uint c)
{
    if ((c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
        (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1FAFF) ||
        (c >= 0x20000 && c <= 0x3FFFD))
        return 2;
    return 1;
}

} // namespace

CliProgress::CliProgress(Mode mode, QObject *parent)
    : QObject(parent)
    , m_mode(mode)
{
    m_repaint.setInterval(RepaintIntervalMs);
    connect(&m_repaint, &QTimer::timeout, this, &CliProgress::draw);
}

CliProgress::~CliProgress()
{
    stop();
}

CliProgress::Mode CliProgress::modeForTerminal(bool json)
{
    if (json || !isTerminal(stderr) || qEnvironmentVariable("TERM") == QLatin1String("dumb") || !terminalTakesEscapes())
        return Mode::Off;
    return isTerminal(stdout) ? Mode::BesideText : Mode::OwnLine;
}

QString CliProgress::statusText(qint64 elapsedMs, int pieces)
{
    return QStringLiteral("[%1 s \u00b7 %2 %3]")
        .arg(double(elapsedMs) / 1000.0, 0, 'f', 1)
        .arg(pieces)
        .arg(pieces == 1 ? CliText::tr("piece") : CliText::tr("pieces"));
}

void CliProgress::start()
{
    // A second call while running must change nothing, or the elapsed time would begin again at
    // zero.
    if (m_mode == Mode::Off || m_running)
        return;
    m_running = true;
    m_elapsed.start();
    m_repaint.start();
    draw();
}

void CliProgress::addPiece()
{
    ++m_pieces;
    if (m_running)
        draw();
}

void CliProgress::stop()
{
    hide();
    m_running = false;
    m_repaint.stop();
}

void CliProgress::hide()
{
    // Without this check the escape would return to an old saved position and clear text written
    // there since.
    if (!m_shown)
        return;
    // Back to where the indication began, then clear to the end of the line.
    writeErr(m_mode == Mode::BesideText ? QByteArrayLiteral("\0338\033[K") : QByteArrayLiteral("\r\033[K"));
    m_shown = false;
    g_shownMode = 0;
}

void CliProgress::textWritten(const QString &text)
{
    if (m_mode == Mode::BesideText)
        advanceColumn(text);
    if (m_running)
        draw();
}

// Follows the cursor by counting: a tab moves column 5 to 8 and column 8 to 16, while other
// control characters take no room.
void CliProgress::advanceColumn(const QString &text)
{
    const int width = terminalWidth();
    for (const uint c : text.toUcs4()) {
        if (c == '\n' || c == '\r')
            m_column = 0;
        else if (c == '\t')
            m_column = (m_column / 8 + 1) * 8;
        else if (c >= 0x20)
            m_column += columnsOf(c);
        // At a width of 80, reaching column 80 counts as column 0 of the next line.
        if (m_column >= width)
            m_column %= width;
    }
}

void CliProgress::draw()
{
    if (!m_running)
        return;
    hide();
    const QString status = statusText(m_elapsed.elapsed(), m_pieces);
    if (m_mode == Mode::BesideText) {
        // Drawn only where it fits: a wrapped indication could not be erased again.
        const QString shown = QLatin1Char(' ') + status;
        // In 80 columns, " [2.4 s · 5 pieces]" takes 19, so it is drawn with the text at column 59
        // but left out from column 60 on.
        if (m_column + shown.size() + 1 >= terminalWidth())
            return;
        writeErr(QByteArrayLiteral("\0337\033[2m") + shown.toUtf8() + QByteArrayLiteral("\033[0m"));
    } else {
        writeErr(status.toUtf8());
    }
    m_shown = true;
    g_shownMode = m_mode == Mode::BesideText ? ShownBesideText : ShownOnOwnLine;
}

void CliProgress::eraseOnInterrupt()
{
#ifdef Q_OS_WIN
    // Ctrl+C and Ctrl+Break reach the program as these, on a thread of the console's.
    std::signal(SIGINT, eraseAndDie);
    std::signal(SIGBREAK, eraseAndDie);
    std::signal(SIGTERM, eraseAndDie);
#else
    struct sigaction action {
    };
    action.sa_handler = eraseAndDie;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
#endif
}
