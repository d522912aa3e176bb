// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_TOVICLI_CLIPROGRESS_H
#define TOVI_TOVICLI_CLIPROGRESS_H

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

/// The one-line progress indication on a terminal: elapsed time and pieces received.
///
/// It lives on standard error and only when standard error is a terminal. When standard output
/// is the same terminal, the indication sits right of the text written so far and is erased
/// before each write (and only drawn where it fits on the line); otherwise it has a line of its
/// own on standard error. stop() takes it away for good.
class CliProgress : public QObject
{
    Q_OBJECT
public:
    enum class Mode { Off, BesideText, OwnLine };

    explicit CliProgress(Mode mode, QObject *parent = nullptr);
    ~CliProgress() override;

    /// Off unless standard error is a terminal (and never with --json).
    static Mode modeForTerminal(bool json);

    void start();
    void addPiece();
    void stop();

    /// Erases the indication before something is written to standard output.
    void hide();
    /// Standard output received text: keeps track of the cursor column, then redraws.
    void textWritten(const QString &text);

    /// The indication's text, e.g. "[2.4 s · 5 pieces]".
    static QString statusText(qint64 elapsedMs, int pieces);

    /// Makes Ctrl-C and SIGTERM take the indication off the screen before the process ends.
    static void eraseOnInterrupt();

private:
    void draw();
    void advanceColumn(const QString &text);

    const Mode m_mode;
    QTimer m_repaint;
    QElapsedTimer m_elapsed;
    int m_pieces = 0;
    int m_column = 0;
    bool m_running = false;
    bool m_shown = false;
};

#endif
