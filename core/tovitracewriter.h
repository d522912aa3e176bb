// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_CORE_TOVITRACEWRITER_H
#define TOVI_CORE_TOVITRACEWRITER_H

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

/// Writes lines on a thread of its own, so that whoever produces them never waits for a disk.
///
/// The queue between the producers and the writing thread is bounded in lines and in bytes: a
/// line that does not fit is dropped and counted, and the count is written as a line of its
/// own ("trace_dropped") as soon as there is room again, so that a reader knows the trace has a
/// gap. append() may be called from any thread; it takes a lock held only for a queue push.
class ToviTraceWriter
{
public:
    /// Receives one batch of complete lines at a time, on the writing thread.
    using Sink = std::function<void(const QByteArray &lines)>;

    static constexpr int DefaultMaxLines = 16384;
    static constexpr qint64 DefaultMaxBytes = 8 * 1024 * 1024;

    explicit ToviTraceWriter(Sink sink, int maxLines = DefaultMaxLines, qint64 maxBytes = DefaultMaxBytes);
    /// Writes what is queued, then stops the thread.
    ~ToviTraceWriter();

    /// A writer appending to a file, created when missing; null (and *error set) when the file
    /// cannot be opened.
    static std::unique_ptr<ToviTraceWriter> openFile(const QString &path, QString *error);

    /// Queues one line (without its newline). False when the queue was full and the line was
    /// dropped. Never waits for the writing thread.
    bool append(QByteArray line);

    /// Lines dropped so far because the queue was full.
    quint64 droppedLines() const;
    /// Blocks until every line queued before the call has gone to the sink. For tests and for
    /// orderly shutdown, never on a path a caller waits on.
    void flush();

    ToviTraceWriter(const ToviTraceWriter &) = delete;
    ToviTraceWriter &operator=(const ToviTraceWriter &) = delete;

private:
    class Private;
    std::unique_ptr<Private> const d;
};

#endif
