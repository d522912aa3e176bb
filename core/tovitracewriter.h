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
/// line that does not fit is dropped and counted, and so is every line of a batch the sink
/// could not write. The count is written as a line of its own ("trace_dropped") as soon as the
/// sink takes lines again, so that a reader knows the trace has a gap. append() may be called
/// from any thread; it takes a lock held only for a queue push.
class ToviTraceWriter
{
public:
    /// Receives one batch of complete lines at a time, on the writing thread; false when the
    /// batch could not be written (wholly or in part).
    using Sink = std::function<bool(const QByteArray &lines)>;

    static constexpr int DefaultMaxLines = 16384;
    static constexpr qint64 DefaultMaxBytes = 8 * 1024 * 1024;
    /// How long the destructor waits for the writing thread to finish its queue.
    static constexpr int DefaultStopTimeoutMs = 2000;

    explicit ToviTraceWriter(Sink sink, int maxLines = DefaultMaxLines, qint64 maxBytes = DefaultMaxBytes,
                             int stopTimeoutMs = DefaultStopTimeoutMs);
    /// Writes what is queued, then stops the thread. A sink that does not return within the stop
    /// time is left to finish on its own: a process never waits longer than that to end.
    ~ToviTraceWriter();

    /// A writer appending to a regular file, created (readable by its owner only) when missing.
    /// Null, with *error set, when the file cannot be opened or is not a regular file: a FIFO, a
    /// device or a socket could block the writer for good, or the process that opens it. A
    /// failed write is named once in a warning; the lines lost are counted.
    static std::unique_ptr<ToviTraceWriter> openFile(const QString &path, QString *error);

    /// Queues one line (without its newline). False when the queue was full and the line was
    /// dropped. Never waits for the writing thread.
    bool append(QByteArray line);

    /// Lines dropped so far: because the queue was full or the sink failed to write them.
    quint64 droppedLines() const;
    /// Waits until every line queued before the call has gone to the sink, at most timeoutMs.
    /// For tests and tools, never on a path a caller waits on. False when the time ran out.
    bool flush(int timeoutMs = DefaultStopTimeoutMs);

    ToviTraceWriter(const ToviTraceWriter &) = delete;
    ToviTraceWriter &operator=(const ToviTraceWriter &) = delete;

private:
    class Private;
    std::shared_ptr<Private> const d;
};

#endif
