// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "tracecommand.h"

#include "clitext.h"
#include "tracesummary.h"

#include <QFile>
#include <QJsonDocument>
#include <QThread>

#include <cstdio>

namespace {

// Reads a trace of JSON lines and prints it either as a summary or event by event. run() parses
// the arguments and returns the exit status: 0 for success or help, 1 for an unreadable file, 2
// for wrong usage. Without --follow it feeds the file line by line to a TraceSummary and prints
// that once at the end; with --follow it hands over to follow(), which polls the file and passes
// each complete line to printEvent(). Output is flushed after every write, so followed events
// appear at once.
void write(FILE *stream, const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

int usageError(const QString &message)
{
    write(stderr,
          (QStringLiteral("tovi-cli trace: ") + message + QLatin1Char('\n') +
           CliText::tr("Try '%1' for more information.").arg(QStringLiteral("tovi-cli trace --help")) + QLatin1Char('\n'))
              .toUtf8());
    return 2;
}

// Blank lines are dropped. With json the line goes out as written apart from the trimmed ends;
// otherwise TraceSummary words it.
void printEvent(const QByteArray &line, bool json)
{
    const QByteArray trimmed = line.trimmed();
    if (trimmed.isEmpty())
        return;
    if (json) {
        write(stdout, trimmed + '\n');
        return;
    }
    // A line that does not parse yields an empty object here. Whenever the description comes back
    // empty, the raw line is printed, so no event vanishes silently.
    const QString shown = TraceSummary::describeEvent(QJsonDocument::fromJson(trimmed).object());
    write(stdout, (shown.isEmpty() ? QString::fromUtf8(trimmed) : shown).toUtf8() + '\n');
}

/// Prints every event of the file, then every event appended to it, until interrupted. A file
/// that shrinks was started afresh: it is read again from its beginning.
int follow(const QString &path, bool json)
{
    // At most 1 MiB is read per round. A full chunk means more may be waiting, so the loop goes on
    // without the pause; a shorter one means the end was reached.
    const qint64 chunkSize = 1 << 20;
    QByteArray partial; // a line not yet written to its end
    qint64 position = 0;
    for (;;) {
        // Opened afresh each time: QFile would not see what others append.
        QFile file(path);
        qint64 got = 0;
        if (file.open(QIODevice::ReadOnly)) {
            // The unfinished line belongs to the old content and must go together with the
            // position, or it would be glued to the first new line.
            if (file.size() < position) {
                position = 0;
                partial.clear();
            }
            file.seek(position);
            const QByteArray chunk = file.read(chunkSize);
            got = chunk.size();
            position += got;
            partial += chunk;
            int newline;
            // Only lines closed by a newline are printed. If a read ends in the middle of an
            // event, the rest stays in partial until a later round completes it.
            while ((newline = partial.indexOf('\n')) >= 0) {
                printEvent(partial.left(newline), json);
                partial.remove(0, newline + 1);
            }
        }
        // A missing file is not an error: the library creates it with its first event.
        if (got < chunkSize)
            QThread::msleep(100);
    }
}

} // namespace

namespace TraceCommand {

QString helpText()
{
    return CliText::tr("Usage: tovi-cli trace [--follow] [--json] FILE\n"
                       "\n"
                       "Reads a call trace: the file the library writes when TOVI_TRACE_FILE (or the plug-in\n"
                       "setting [toviclient] traceFile) names one, one JSON event per line.\n"
                       "\n"
                       "Prints one line per task (channel, action, time to the first result, pieces, total time,\n"
                       "how it ended), then per action the 50th, 90th and 99th percentile and the maximum of the\n"
                       "time to the first result and of the total time, then the faults seen.\n"
                       "\n"
                       "Options:\n"
                       "  --follow  print the events as they are written (until interrupted), beginning with\n"
                       "            those already in the file\n"
                       "  --json    the same as JSON lines: per task {\"kind\": \"task\", ...}, per action\n"
                       "            {\"kind\": \"action\", ...}, per fault {\"kind\": \"fault\", ...}; with --follow,\n"
                       "            the events as written\n"
                       "  --help    this text\n"
                       "\n"
                       "Arguments and results are in the trace only when TOVI_TRACE_CONTENT=1 was set.\n");
}

int run(const QStringList &arguments)
{
    bool json = false;
    bool followFile = false;
    QStringList files;
    for (const QString &argument : arguments) {
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            // Help wins as soon as it is met, whatever options or files came before, unless an
            // unknown option has already ended the loop.
            write(stdout, helpText().toUtf8());
            return 0;
        }
        if (argument == QLatin1String("--json"))
            json = true;
        else if (argument == QLatin1String("--follow"))
            followFile = true;
        else if (argument.startsWith(QLatin1String("--")))
            return usageError(CliText::tr("unknown option '%1'").arg(argument));
        else
            files << argument;
    }
    // Checked after the loop, so options may stand before or after the file name.
    if (files.size() != 1)
        return usageError(files.isEmpty() ? CliText::tr("no trace file given") : CliText::tr("one trace file only"));
    // follow() loops without end, so this branch is left only by interrupting the program.
    if (followFile)
        return follow(files.first(), json);

    QFile file(files.first());
    if (!file.open(QIODevice::ReadOnly)) {
        write(stderr,
              (QStringLiteral("tovi-cli trace: ") + CliText::tr("cannot read '%1': %2").arg(files.first(), file.errorString()) +
               QLatin1Char('\n'))
                  .toUtf8());
        return 1;
    }
    TraceSummary summary;
    while (!file.atEnd())
        summary.add(file.readLine());
    write(stdout, json ? summary.jsonLines() : summary.text().toUtf8());
    return 0;
}

} // namespace TraceCommand
