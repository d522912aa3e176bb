// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "tovitrace.h"

#include "tovigenericargument.h"
#include "tovijsonlength.h"
#include "tovilog.h"
#include "tovitracewriter.h"

#include <lumort/kpluginssettings.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <memory>
#include <mutex>

namespace tovitrace {

std::atomic<bool> g_enabled{false};

namespace {

std::atomic<bool> s_content{false};

// s_mutex guards s_writer. Events copy the pointer under it and append outside it, so a trace
// stopped meanwhile ends with the events already under way, never with a writer freed under them.
std::mutex s_mutex;
std::shared_ptr<ToviTraceWriter> s_writer;

std::shared_ptr<ToviTraceWriter> currentWriter()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    return s_writer;
}

void appendJsonString(QByteArray &out, const QString &text)
{
    // The escapes of JSON text; QJsonDocument would do the same for a whole document only.
    out += '"';
    const QByteArray utf8 = text.toUtf8();
    for (const char c : utf8) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (uchar(c) < 0x20) {
                static const char hex[] = "0123456789abcdef";
                out += "\\u00";
                out += hex[(uchar(c) >> 4) & 0xf];
                out += hex[uchar(c) & 0xf];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

} // namespace

void configureFromHost()
{
    static std::once_flag once;
    std::call_once(once, [] {
        QString path = qEnvironmentVariable("TOVI_TRACE_FILE");
        QString origin = QStringLiteral("TOVI_TRACE_FILE");
        if (path.isEmpty()) {
            KPluginsSettings settings(QSettings::UserScope);
            settings.beginGroup(QStringLiteral("toviclient"));
            path = settings.value(QStringLiteral("traceFile")).toString();
            origin = QStringLiteral("[toviclient] traceFile");
        }
        if (path.isEmpty())
            return;
        // One warning names the setting, the file and why it cannot be used.
        QString error;
        if (!start(path, qEnvironmentVariable("TOVI_TRACE_CONTENT") == QLatin1String("1"), &error))
            TOVI_CLIENT_WARNING("tovitrace::configureFromHost", QStringLiteral("no call trace: %1 names %2: %3").arg(origin, path, error));
    });
}

bool start(const QString &path, bool withContent, QString *error)
{
    QString reason;
    std::shared_ptr<ToviTraceWriter> writer = ToviTraceWriter::openFile(path, &reason);
    if (!writer) {
        if (error)
            *error = reason;
        else
            TOVI_CLIENT_WARNING("tovitrace::start", QStringLiteral("cannot open the trace file %1: %2").arg(path, reason));
        return false;
    }
    // The writer replaced finishes its queue when previous goes, outside the lock.
    std::shared_ptr<ToviTraceWriter> previous;
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        previous = std::move(s_writer);
        s_writer = std::move(writer);
        s_content.store(withContent, std::memory_order_relaxed);
    }
    g_enabled.store(true, std::memory_order_relaxed);
#ifdef Q_OS_WIN
    // A process ending on Windows stops its other threads before the library's statics go, so
    // the writer could never join its thread then (the process would hang): the trace ends
    // with the application object instead, while the thread still runs.
    static std::once_flag stopsWithTheApplication;
    std::call_once(stopsWithTheApplication, [] { qAddPostRoutine(&stop); });
#endif
    return true;
}

void stop()
{
    g_enabled.store(false, std::memory_order_relaxed);
    std::shared_ptr<ToviTraceWriter> previous;
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        previous = std::move(s_writer);
        s_content.store(false, std::memory_order_relaxed);
    }
    // The writer finishes its queue when the last holder lets go of it, outside the lock.
}

bool flush()
{
    std::shared_ptr<ToviTraceWriter> writer = currentWriter();
    return !writer || writer->flush();
}

quint64 droppedLines()
{
    std::shared_ptr<ToviTraceWriter> writer = currentWriter();
    return writer ? writer->droppedLines() : 0;
}

bool contentEnabled()
{
    return s_content.load(std::memory_order_relaxed);
}

QJsonValue content(const QVariantMap &map)
{
    if (!contentEnabled())
        return QJsonValue(QJsonValue::Undefined);
    return QJsonObject::fromVariantMap(map);
}

QByteArray formatLine(qint64 timeUs, const char *event, const QString &taskId, std::initializer_list<Field> fields)
{
    // The three common keys first and in this order, so that the lines read well by eye; the
    // others follow in the order QJsonObject keeps (sorted).
    QByteArray line = QByteArrayLiteral("{\"t_us\":") + QByteArray::number(timeUs) + QByteArrayLiteral(",\"task\":");
    appendJsonString(line, taskId);
    line += QByteArrayLiteral(",\"event\":");
    appendJsonString(line, QString::fromLatin1(event));
    QJsonObject rest;
    for (const Field &f : fields) {
        if (!f.value.isUndefined())
            rest.insert(QLatin1String(f.key), f.value);
    }
    if (!rest.isEmpty()) {
        const QByteArray more = QJsonDocument(rest).toJson(QJsonDocument::Compact);
        line += ',';
        line.append(more.constData() + 1, more.size() - 1); // without its '{', with its '}'
    } else {
        line += '}';
    }
    return line;
}

void write(const char *event, const QString &taskId, std::initializer_list<Field> fields)
{
    // Nothing may escape into the caller: a trace is never worth a failed call.
    try {
        std::shared_ptr<ToviTraceWriter> writer = currentWriter();
        if (!writer)
            return;
        const auto now = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch());
        writer->append(formatLine(qint64(now.count()), event, taskId, fields));
    } catch (...) {
    }
}

void writeCall(const QString &taskId, QLatin1String channel, QGenericArgument arg)
{
    const tovi::ToviIpcArg *record = tovi::ipcArgIn(arg);
    if (!record) {
        write("call", taskId, {{"channel", channel}});
        return;
    }
    write("call", taskId,
          {{"channel", channel},
           {"action", record->action},
           {"arg_keys", record->argMap.size()},
           {"arg_bytes", tovi::jsonTextLength(record->argMap)},
           {"args", content(record->argMap)}});
}

} // namespace tovitrace
