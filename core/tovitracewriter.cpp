// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "tovitracewriter.h"

#include "tovilog.h"

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

class ToviTraceWriter::Private
{
public:
    Private(Sink s, int lines, qint64 bytes, int stopMs)
        : sink(std::move(s))
        , maxLines(lines > 0 ? lines : 1)
        , maxBytes(bytes > 0 ? bytes : 1)
        , stopTimeoutMs(stopMs)
    {
    }

    void run()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return stopping || hasWork(); });
            if (stopping && !hasWork())
                break;
            std::deque<QByteArray> batch;
            batch.swap(queue);
            queuedBytes = 0;
            const quint64 drops = pendingDrops;
            pendingDrops = 0;
            writing = true;
            lock.unlock();

            QByteArray out;
            for (const QByteArray &line : batch) {
                out += line;
                out += '\n';
            }
            if (drops > 0)
                out += dropNotice(drops);
            bool written = false;
            // A sink that throws must not end the thread: producers would then fill the queue
            // and drop everything for the rest of the process without anyone being told.
            try {
                written = sink(out);
            } catch (...) {
            }

            lock.lock();
            if (!written) {
                // Lost with the batch: its lines, and the notice of earlier losses it carried.
                pendingDrops += drops + batch.size();
                droppedTotal += batch.size();
            }
            sinkFailing = !written;
            writing = false;
            ++batchesDone;
            done.notify_all();
        }
        finished = true;
        done.notify_all();
    }

    /// Lines to write, or a notice of losses to write while the sink takes lines. A sink that
    /// failed is tried again with the next line, not in a loop of its own.
    bool hasWork() const { return !queue.empty() || (pendingDrops > 0 && !sinkFailing); }

    static QByteArray dropNotice(quint64 count)
    {
        const auto now = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch());
        return QByteArrayLiteral("{\"t_us\":") + QByteArray::number(qint64(now.count())) +
            QByteArrayLiteral(",\"task\":\"\",\"event\":\"trace_dropped\",\"lines\":") + QByteArray::number(count) + "}\n";
    }

    Sink sink;
    const int maxLines;
    const qint64 maxBytes;
    const int stopTimeoutMs;

    // mutex guards everything below it.
    std::mutex mutex;
    std::condition_variable wake; // producers and the destructor to the writing thread
    std::condition_variable done; // the writing thread to flush() and the destructor
    std::deque<QByteArray> queue;
    qint64 queuedBytes = 0;
    quint64 pendingDrops = 0; // not yet reported in the trace
    quint64 droppedTotal = 0;
    quint64 batchesDone = 0;
    bool writing = false;
    bool stopping = false;
    bool sinkFailing = false; // the last batch was not written: a notice would fail too
    bool finished = false;

    std::thread::id threadId;
};

ToviTraceWriter::ToviTraceWriter(Sink sink, int maxLines, qint64 maxBytes, int stopTimeoutMs)
    : d(std::make_shared<Private>(std::move(sink), maxLines, maxBytes, stopTimeoutMs))
{
    std::thread thread([p = d] { p->run(); });
    d->threadId = thread.get_id();
    // Detached, holding its own reference: the destructor waits for it only for a bounded time.
    thread.detach();
}

ToviTraceWriter::~ToviTraceWriter()
{
    std::unique_lock<std::mutex> lock(d->mutex);
    d->stopping = true;
    d->wake.notify_one();
    if (std::this_thread::get_id() == d->threadId)
        return;
    d->done.wait_for(lock, std::chrono::milliseconds(d->stopTimeoutMs), [this] { return d->finished; });
}

namespace {

#ifdef Q_OS_UNIX
/// Appends batches to a file descriptor. After a write that failed part way, the next batch
/// begins on a line of its own, so that the trace keeps one event per line; the first failure
/// of a run of them is named once.
class FileSink
{
public:
    FileSink(int fd, QString path)
        : m_fd(fd)
        , m_path(std::move(path))
    {
    }
    ~FileSink() { ::close(m_fd); }

    bool write(const QByteArray &lines)
    {
        if (m_midLine && !writeAll("\n", 1))
            return fail();
        m_midLine = false;
        if (!writeAll(lines.constData(), size_t(lines.size())))
            return fail();
        if (m_failing)
            TOVI_CLIENT_INFO("ToviTraceWriter", QStringLiteral("the trace file %1 is written again").arg(m_path));
        m_failing = false;
        return true;
    }

private:
    bool writeAll(const char *data, size_t size)
    {
        size_t done = 0;
        while (done < size) {
            const ssize_t n = ::write(m_fd, data + done, size - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                m_error = errno;
                m_midLine = m_midLine || done > 0;
                return false;
            }
            done += size_t(n);
        }
        return true;
    }

    bool fail()
    {
        if (!m_failing)
            TOVI_CLIENT_WARNING("ToviTraceWriter",
                                QStringLiteral("cannot write the trace file %1: %2; the events are lost until it can be written "
                                               "again, and a \"trace_dropped\" line then counts them")
                                    .arg(m_path, QString::fromLocal8Bit(std::strerror(m_error))));
        m_failing = true;
        return false;
    }

    const int m_fd;
    const QString m_path;
    int m_error = 0;
    bool m_midLine = false;
    bool m_failing = false;
};
#endif

QString notRegular(const QString &path)
{
    return QStringLiteral("%1 is not a regular file").arg(path);
}

} // namespace

std::unique_ptr<ToviTraceWriter> ToviTraceWriter::openFile(const QString &path, QString *error)
{
    const QByteArray name = QFile::encodeName(path);
    QString reason;
#ifdef Q_OS_UNIX
    // Refused before it is opened: opening a FIFO for writing waits for a reader. Opened without
    // waiting too, for whatever takes the path in between, then checked again.
    struct stat info;
    int fd = -1;
    if (::stat(name.constData(), &info) == 0 && !S_ISREG(info.st_mode)) {
        reason = notRegular(path);
    } else {
        fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0600);
        if (fd < 0)
            reason = QString::fromLocal8Bit(std::strerror(errno));
        else if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
            reason = notRegular(path);
    }
    if (!reason.isEmpty()) {
        if (fd >= 0)
            ::close(fd);
        if (error)
            *error = reason;
        return nullptr;
    }
    auto sink = std::make_shared<FileSink>(fd, path);
    return std::make_unique<ToviTraceWriter>([sink](const QByteArray &lines) { return sink->write(lines); });
#else
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        if (error)
            *error = notRegular(path);
        return nullptr;
    }
    std::FILE *file = std::fopen(name.constData(), "ab");
    if (!file) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return nullptr;
    }
    std::shared_ptr<std::FILE> owned(file, [](std::FILE *f) { std::fclose(f); });
    return std::make_unique<ToviTraceWriter>([owned](const QByteArray &lines) {
        const bool written = std::fwrite(lines.constData(), 1, size_t(lines.size()), owned.get()) == size_t(lines.size());
        return std::fflush(owned.get()) == 0 && written;
    });
#endif
}

bool ToviTraceWriter::append(QByteArray line)
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        const qint64 size = line.size() + 1;
        if (d->stopping || int(d->queue.size()) >= d->maxLines || d->queuedBytes + size > d->maxBytes) {
            ++d->pendingDrops;
            ++d->droppedTotal;
            return false;
        }
        d->queuedBytes += size;
        d->queue.push_back(std::move(line));
    }
    d->wake.notify_one();
    return true;
}

quint64 ToviTraceWriter::droppedLines() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->droppedTotal;
}

bool ToviTraceWriter::flush(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(d->mutex);
    if (std::this_thread::get_id() == d->threadId)
        return false;
    // Everything queued now is written by the batch after the one in progress, at the latest.
    const quint64 target = d->batchesDone + (d->writing ? 1 : 0) + (d->hasWork() ? 1 : 0);
    d->wake.notify_one();
    return d->done.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this, target] { return d->batchesDone >= target || d->finished; });
}
