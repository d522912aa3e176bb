// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_CORE_TOVITRACE_H
#define TOVI_CORE_TOVITRACE_H

#include <QGenericArgument>
#include <QJsonValue>
#include <QLatin1String>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <initializer_list>

// The call trace: one JSON line per event of a call's life,
//     {"t_us": <microseconds since the epoch>, "task": <task identifier>, "event": <name>, ...}
// appended to the file named by TOVI_TRACE_FILE (or the plug-in setting [toviclient] traceFile)
// by a background writer. Arguments and results stay out of the file unless
// TOVI_TRACE_CONTENT=1: they hold the user's documents and questions.
//
// The library sits in every keystroke path of an editor, so with no trace configured an event
// costs one relaxed load of a flag: TOVI_TRACE evaluates nothing else, its fields included.

namespace tovitrace {

/// One "key": value pair of an event. An undefined value leaves the key out.
struct Field {
    const char *key;
    QJsonValue value;
};

extern std::atomic<bool> g_enabled;

inline bool enabled() noexcept
{
    return g_enabled.load(std::memory_order_relaxed);
}

/// Reads TOVI_TRACE_FILE, TOVI_TRACE_CONTENT and the plug-in setting, once per process; later
/// calls do nothing. A trace file that cannot be opened is named in a warning.
void configureFromHost();
/// Starts tracing to path (appending), replacing any trace in progress. False when the file
/// cannot be opened or is not a regular file: with *error set to the reason when error is given,
/// else with a warning.
bool start(const QString &path, bool withContent, QString *error = nullptr);
/// Writes what is queued and stops tracing.
void stop();
/// Waits, for a bounded time, until the events written so far are in the file; false when the
/// time ran out. For tests and tools.
bool flush();
/// Events dropped because the writer's queue was full or the file could not be written.
quint64 droppedLines();

/// True when arguments and results may go into the trace.
bool contentEnabled();
/// The map as a JSON object when content is traced, undefined (left out) otherwise.
QJsonValue content(const QVariantMap &map);

/// Formats and queues one event; called through TOVI_TRACE, or behind a test of enabled().
void write(const char *event, const QString &taskId, std::initializer_list<Field> fields);

/// The "call" event of a call entering the library: its channel, action, the number and JSON
/// length of its arguments (and the arguments themselves with content). Through TOVI_TRACE_CALL.
void writeCall(const QString &taskId, QLatin1String channel, QGenericArgument arg);

/// The line write() queues, for tests.
QByteArray formatLine(qint64 timeUs, const char *event, const QString &taskId, std::initializer_list<Field> fields);

} // namespace tovitrace

#define TOVI_TRACE(event, taskId, ...)                                                                                                     \
    do {                                                                                                                                   \
        if (tovitrace::enabled())                                                                                                          \
            tovitrace::write(event, taskId, {__VA_ARGS__});                                                                                \
    } while (false)

/// A result whose receiver was destroyed before it arrived: nobody sees it, the trace says so.
#define TOVI_TRACE_DROPPED(taskId, slot) TOVI_TRACE("dropped", taskId, {"slot", slot}, {"why", QLatin1String("the receiver is gone")})

#define TOVI_TRACE_CALL(taskId, channel, arg)                                                                                              \
    do {                                                                                                                                   \
        if (tovitrace::enabled())                                                                                                          \
            tovitrace::writeCall(taskId, channel, arg);                                                                                    \
    } while (false)

#endif
