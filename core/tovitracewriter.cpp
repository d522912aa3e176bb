// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "tovitracewriter.h"

#include <QFile>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

class ToviTraceWriter::Private
{
public:
    Private(Sink s, int lines, qint64 bytes)
        : sink(std::move(s))
        , maxLines(lines > 0 ? lines : 1)
        , maxBytes(bytes > 0 ? bytes : 1)
    {
    }

    void run()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return stopping || !queue.empty() || pendingDrops > 0; });
            if (queue.empty() && pendingDrops == 0 && stopping)
                return;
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
            // A sink that throws must not end the thread: producers would then fill the queue
            // and drop everything for the rest of the process without anyone being told.
            try {
                sink(out);
            } catch (...) {
            }

            lock.lock();
            writing = false;
            ++batchesDone;
            done.notify_all();
        }
    }

    static QByteArray dropNotice(quint64 count)
    {
        const auto now = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch());
        return QByteArrayLiteral("{\"t_us\":") + QByteArray::number(qint64(now.count())) +
            QByteArrayLiteral(",\"task\":\"\",\"event\":\"trace_dropped\",\"lines\":") + QByteArray::number(count) + "}\n";
    }

    Sink sink;
    const int maxLines;
    const qint64 maxBytes;

    // mutex guards everything below it.
    std::mutex mutex;
    std::condition_variable wake; // producers and the destructor to the writing thread
    std::condition_variable done; // the writing thread to flush()
    std::deque<QByteArray> queue;
    qint64 queuedBytes = 0;
    quint64 pendingDrops = 0; // not yet reported in the trace
    quint64 droppedTotal = 0;
    quint64 batchesDone = 0;
    bool writing = false;
    bool stopping = false;

    std::thread thread; // last: started once everything above exists
};

ToviTraceWriter::ToviTraceWriter(Sink sink, int maxLines, qint64 maxBytes)
    : d(std::make_unique<Private>(std::move(sink), maxLines, maxBytes))
{
    d->thread = std::thread([p = d.get()] { p->run(); });
}

ToviTraceWriter::~ToviTraceWriter()
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->stopping = true;
    }
    d->wake.notify_one();
    if (d->thread.joinable())
        d->thread.join();
}

std::unique_ptr<ToviTraceWriter> ToviTraceWriter::openFile(const QString &path, QString *error)
{
    std::FILE *file = std::fopen(QFile::encodeName(path).constData(), "a");
    if (!file) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return nullptr;
    }
    std::shared_ptr<std::FILE> owned(file, [](std::FILE *f) { std::fclose(f); });
    // Flushed per batch, so that someone following the file sees events as they happen.
    return std::make_unique<ToviTraceWriter>([owned](const QByteArray &lines) {
        std::fwrite(lines.constData(), 1, size_t(lines.size()), owned.get());
        std::fflush(owned.get());
    });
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

void ToviTraceWriter::flush()
{
    std::unique_lock<std::mutex> lock(d->mutex);
    if (std::this_thread::get_id() == d->thread.get_id())
        return;
    // Everything queued now is written by the batch after the one in progress, at the latest.
    const quint64 target = d->batchesDone + (d->writing ? 1 : 0) + ((d->queue.empty() && d->pendingDrops == 0) ? 0 : 1);
    d->wake.notify_one();
    d->done.wait(lock, [this, target] { return d->batchesDone >= target; });
}
