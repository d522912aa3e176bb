// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_TOVICLI_CLIOUTPUT_H
#define TOVI_TOVICLI_CLIOUTPUT_H

#include <toviclient/tovitypes.h>

#include <QElapsedTimer>
#include <QString>
#include <QVariantMap>

class CliProgress;

/// Everything tovi-cli writes goes through here: results as JSON lines or as text for people,
/// and the error lines on standard error. Output is written unbuffered, so that a streamed answer
/// shows as it arrives, and the progress indication is taken off the screen before every write.
class CliOutput
{
public:
    explicit CliOutput(bool json);

    bool json() const { return m_json; }
    void setProgress(CliProgress *progress) { m_progress = progress; }

    /// With --json, the result as one line; otherwise nothing.
    void jsonLine(const QString &taskId, const tovi::ToviIpcResult &result);
    /// Text for people on standard output (nothing with --json).
    void text(const QString &text);
    /// Text for people on a line of its own (nothing with --json).
    void line(const QString &text);
    /// Ends the current line of standard output when text was written without a final newline.
    void endLine();
    /// A line on standard error, prefixed with "tovi-cli: ".
    void error(const QString &message);
    /// The result's error as a line on standard error: the localised message of its code and,
    /// when the result names one, the failure's name.
    void resultError(const tovi::ToviIpcResult &result);

    /// -v: requestSent() and resultArrived() write their lines.
    void setShowsTraffic(bool shows) { m_showsTraffic = shows; }
    /// With -v, a line on standard error for a request that left: its action (or the channel's
    /// slot), its arguments as JSON and the task identifier the library gave it.
    void requestSent(const QString &action, const QVariantMap &arguments, const QString &taskId);
    /// With -v, a line on standard error for a result as it arrives, with the time since start.
    void resultArrived(const QString &taskId, const tovi::ToviIpcResult &result);

    /// The JSON line of a result, without the newline.
    static QByteArray resultLine(const QString &taskId, const tovi::ToviIpcResult &result);

private:
    void writeOut(const QByteArray &bytes);

    void writeTraffic(const QByteArray &line);

    const bool m_json;
    bool m_showsTraffic = false;
    QElapsedTimer m_clock;
    CliProgress *m_progress = nullptr;
    bool m_lineOpen = false;
};

/// True on a task's last result: "msg_finished" true, or a state that ends the task.
bool isFinalResult(const tovi::ToviIpcResult &result);
/// The exit code for a final result (CliExitCode): 0 without "error_code", 4 or 5 when the
/// connection failed, 1 for any other error.
int exitCodeOf(const tovi::ToviIpcResult &result);

#endif
