// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "tracesummary.h"
#include "clitext.h"

#include <QDateTime>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>

namespace {

// Turns the lines of a call trace into a report by task, by action and by fault. add() parses one
// line at a time and updates the tasks, the deliveries per receiver and the fault counts; lines
// must come in the order written, since a call opens the task that later events fill in and close.
// m_taskIndex and the deliveries hold positions in m_tasks, so that list may only grow at its end.
// timings() and faults() work out their results afresh from this state, and text() and jsonLines()
// render them. describeEvent() uses none of that state and formats a single event by itself.
QString milliseconds(qint64 fromUs, qint64 toUs)
{
    // A negative time means the event was not seen, so no difference can be formed. From 1500000
    // to 1512340 the result is "12.3 ms".
    if (fromUs < 0 || toUs < 0)
        return QStringLiteral("-");
    return QString::number(double(toUs - fromUs) / 1000.0, 'f', 1) + QStringLiteral(" ms");
}

QJsonValue msValue(qint64 fromUs, qint64 toUs)
{
    // A default QJsonValue is null, so the key stays in the JSON line with null as its value.
    if (fromUs < 0 || toUs < 0)
        return QJsonValue();
    // Dividing microseconds by 100 gives tenths of a millisecond, which are rounded and then
    // scaled back: 12340 becomes 123.4, then 123, then 12.3.
    return std::round(double(toUs - fromUs) / 100.0) / 10.0;
}

// The values must be in ascending order, as timings() leaves them: the maximum is simply the last
// one. With no values the object is empty.
QJsonObject percentiles(const QList<double> &sorted)
{
    if (sorted.isEmpty())
        return QJsonObject();
    return QJsonObject{{QStringLiteral("p50"), TraceSummary::percentile(sorted, 50)},
                       {QStringLiteral("p90"), TraceSummary::percentile(sorted, 90)},
                       {QStringLiteral("p99"), TraceSummary::percentile(sorted, 99)},
                       {QStringLiteral("max"), sorted.last()}};
}

// The order of the parts must match the column headings in text(): p50, p90, p99, max.
QString percentileText(const QList<double> &sorted)
{
    if (sorted.isEmpty())
        return QStringLiteral("-");
    QStringList parts;
    for (double p : {50.0, 90.0, 99.0})
        parts << QString::number(TraceSummary::percentile(sorted, p), 'f', 1);
    parts << QString::number(sorted.last(), 'f', 1);
    return parts.join(QStringLiteral(" / "));
}

// Going through QVariant lets a number or a boolean come out as text just as a string does. A
// missing key gives an empty string, which callers use as the test for absence.
QString field(const QJsonObject &event, const char *key)
{
    return event.value(QLatin1String(key)).toVariant().toString();
}

} // namespace

bool TraceSummary::add(const QByteArray &line)
{
    const QByteArray trimmed = line.trimmed();
    if (trimmed.isEmpty())
        return true;
    // Text that does not parse, or whose top level is not an object, gives an empty object here
    // and so fails the check for a name below.
    const QJsonObject event = QJsonDocument::fromJson(trimmed).object();
    const QString name = field(event, "event");
    if (name.isEmpty() || !event.contains(QLatin1String("t_us"))) {
        // Most often a line cut short: the trace could not be written whole (a full disk), or
        // the process writing it was killed. Either way the trace has a gap.
        ++m_unreadable;
        addFault(QStringLiteral("unreadable trace lines (cut short, or not trace events)"),
                 QString::fromUtf8(trimmed.left(48)) + (trimmed.size() > 48 ? QStringLiteral("...") : QString()));
        return false;
    }
    // JSON numbers are read as doubles, which hold whole numbers exactly up to 2^53, enough for
    // microseconds since the epoch.
    const qint64 t = qint64(event.value(QLatin1String("t_us")).toDouble());
    const QString taskId = field(event, "task");

    if (name == QLatin1String("call")) {
        const auto known = m_taskIndex.constFind(taskId);
        if (known != m_taskIndex.constEnd() && m_tasks.at(known.value()).ending.isEmpty()) {
            // A call held back and sent later: still the same task, timed from the first.
            Task &open = m_tasks[known.value()];
            // An open task has no call time when it was first met through a delivery that was not
            // final. Otherwise the earlier time is kept.
            if (open.calledUs < 0)
                open.calledUs = t;
            return true;
        }
        Task task;
        task.id = taskId;
        task.channel = field(event, "channel");
        task.action = field(event, "action");
        task.calledUs = t;
        // A task identifier used again after its end starts a new task.
        m_taskIndex.insert(taskId, m_tasks.size());
        // The index stored above is the size before this append, hence this task's position. An
        // earlier task with the same identifier keeps its own row and its own deliveries.
        m_tasks.append(task);
        return true;
    }
    // The fault's count is the number of these events; the number of lines lost appears only in
    // the example, taken from the first event.
    if (name == QLatin1String("trace_dropped")) {
        addFault(QStringLiteral("trace lines dropped (the writer's queue was full, or the file could not be written)"),
                 field(event, "lines") + QStringLiteral(" lines"));
        return true;
    }
    // A result dropped is one the host never saw: its receiver was destroyed first.
    if (name == QLatin1String("connection_down") || name == QLatin1String("connection_refused") || name == QLatin1String("call_refused") ||
        name == QLatin1String("session_expired") || name == QLatin1String("history_resend") || name == QLatin1String("dropped")) {
        QStringList detail;
        if (!taskId.isEmpty())
            detail << QStringLiteral("task ") + taskId;
        // Only the keys present are shown, in this fixed order. These events add to the faults
        // alone and leave the task's times and ending as they are.
        for (const char *key : {"session", "why", "slot", "socket_error", "attempt", "delay_ms"}) {
            if (event.contains(QLatin1String(key)))
                detail << QLatin1String(key) + QLatin1Char(' ') + field(event, key);
        }
        addFault(QString(name).replace(QLatin1Char('_'), QLatin1Char(' ')),
                 detail.isEmpty() ? QStringLiteral("-") : detail.join(QStringLiteral(", ")));
        return true;
    }
    // Any other event is still a valid trace line, so it returns true and is not counted as
    // unreadable.
    if (name != QLatin1String("delivered") && name != QLatin1String("failed"))
        return true;

    auto it = m_taskIndex.constFind(taskId);
    if (it == m_taskIndex.constEnd()) {
        // The call came before the trace began: the task is known from here on.
        Task task;
        // Channel and action stay empty and the call time stays -1, so text() shows "-" for them
        // and timings() leaves the task out.
        task.id = taskId;
        it = m_taskIndex.insert(taskId, m_tasks.size());
        m_tasks.append(task);
    }
    Task &task = m_tasks[it.value()];
    if (name == QLatin1String("failed")) {
        task.endUs = t;
        const QString why = field(event, "why");
        task.ending = QStringLiteral("failed: ") + why;
        // The reason is part of the fault's name, so failures are counted separately for each
        // reason.
        addFault(QStringLiteral("failed: ") + why, QStringLiteral("task ") + taskId);
        return true;
    }
    // The first access creates an empty record. Pieces are counted per receiver, so a result
    // passed through two receivers is not counted twice for the task.
    Deliveries &got = m_deliveries[it.value()][field(event, "receiver")];
    ++got.pieces;
    if (got.firstUs < 0)
        got.firstUs = t;
    const QString code = field(event, "error_code");
    // An error code is recorded only from the final piece; until then this receiver's ending stays
    // empty.
    if (event.value(QLatin1String("final")).toBool()) {
        got.finalUs = t;
        got.ending = code.isEmpty() ? QStringLiteral("ok") : QStringLiteral("error ") + code;
    }
    // The task takes over this receiver's whole record. If one receiver has had three pieces and
    // the final one, the first non-final piece at the next receiver sets the task back to one
    // piece and open, until that receiver gets its own final piece.
    task.pieces = got.pieces;
    task.firstResultUs = got.firstUs;
    task.endUs = got.finalUs;
    task.ending = got.ending;
    return true;
}

// Faults are grouped by their exact text. Only the first example is kept; later ones just raise
// the count.
void TraceSummary::addFault(const QString &what, const QString &example)
{
    auto it = m_faultIndex.constFind(what);
    if (it == m_faultIndex.constEnd()) {
        it = m_faultIndex.insert(what, m_faults.size());
        m_faults.append(Fault{what, 0, example});
    }
    ++m_faults[it.value()].count;
}

QList<TraceSummary::Task> TraceSummary::tasks() const
{
    return m_tasks;
}

// Actions come out in the order of their first call in the trace. A task still open can add to the
// first result times while adding nothing to the totals.
QList<TraceSummary::Timing> TraceSummary::timings() const
{
    QList<Timing> out;
    QMap<QString, int> index;
    for (const Task &task : m_tasks) {
        if (task.calledUs < 0)
            continue;
        auto it = index.constFind(task.action);
        if (it == index.constEnd()) {
            it = index.insert(task.action, out.size());
            out.append(Timing{task.action, {}, {}});
        }
        Timing &timing = out[it.value()];
        if (task.firstResultUs >= 0)
            timing.firstResultMs.append(double(task.firstResultUs - task.calledUs) / 1000.0);
        if (task.endUs >= 0)
            timing.totalMs.append(double(task.endUs - task.calledUs) / 1000.0);
    }
    // percentile() and the maximum rely on ascending order, so both lists are sorted once all
    // tasks are in.
    for (Timing &timing : out) {
        std::sort(timing.firstResultMs.begin(), timing.firstResultMs.end());
        std::sort(timing.totalMs.begin(), timing.totalMs.end());
    }
    return out;
}

QList<TraceSummary::Fault> TraceSummary::faults() const
{
    // Error codes as the host saw them, once per task however many receivers passed them on.
    QList<Fault> out;
    QMap<QString, int> index;
    for (const Task &task : m_tasks) {
        if (!task.ending.startsWith(QLatin1String("error ")))
            continue;
        // mid(6) cuts off "error " with its space, so "error 42" becomes "error_code 42".
        const QString what = QStringLiteral("error_code ") + task.ending.mid(6);
        auto it = index.constFind(what);
        if (it == index.constEnd()) {
            it = index.insert(what, out.size());
            out.append(Fault{what, 0, QStringLiteral("task ") + task.id});
        }
        ++out[it.value()].count;
    }
    // Error codes are counted here from the endings, not in add(), because a later receiver may
    // still replace an ending.
    return out + m_faults;
}

double TraceSummary::percentile(const QList<double> &sorted, double p)
{
    if (sorted.isEmpty())
        return 0;
    // Ranks count from 1. Of 10 values, p90 gives rank 9 and so index 8; of 3 values, p50 gives
    // 1.5, rounded up to rank 2 and index 1. The bound keeps p = 0, whose rank is 0, at the first
    // value.
    const int rank = int(std::ceil(p / 100.0 * sorted.size()));
    return sorted.at(qBound(0, rank - 1, sorted.size() - 1));
}

// Negative widths align to the left and positive ones to the right. Heading and rows must use the
// same widths; longer text is not cut and pushes its row out of line.
QString TraceSummary::text() const
{
    QString out;
    if (m_tasks.isEmpty())
        out += CliText::tr("no tasks in the trace\n");
    else
        out += QStringLiteral("%1 %2 %3 %4 %5 %6 %7\n")
                   .arg(QStringLiteral("TASK"), -34)
                   .arg(QStringLiteral("CHANNEL"), -12)
                   .arg(QStringLiteral("ACTION"), -24)
                   .arg(QStringLiteral("FIRST"), 10)
                   .arg(QStringLiteral("PIECES"), 6)
                   .arg(QStringLiteral("TOTAL"), 10)
                   .arg(QStringLiteral("END"));
    for (const Task &task : m_tasks) {
        out += QStringLiteral("%1 %2 %3 %4 %5 %6 %7\n")
                   .arg(task.id, -34)
                   .arg(task.channel.isEmpty() ? QStringLiteral("-") : task.channel, -12)
                   .arg(task.action.isEmpty() ? QStringLiteral("-") : task.action, -24)
                   .arg(milliseconds(task.calledUs, task.firstResultUs), 10)
                   .arg(task.pieces, 6)
                   .arg(milliseconds(task.calledUs, task.endUs), 10)
                   .arg(task.ending.isEmpty() ? QStringLiteral("open") : task.ending);
    }
    const QList<Timing> perAction = timings();
    if (!perAction.isEmpty()) {
        out += QStringLiteral("\n%1 %2  %3  %4\n")
                   .arg(QStringLiteral("ACTION"), -24)
                   .arg(QStringLiteral("CALLS"), 5)
                   .arg(QStringLiteral("FIRST RESULT ms p50 / p90 / p99 / max"), -40)
                   .arg(QStringLiteral("TOTAL ms p50 / p90 / p99 / max"));
        for (const Timing &t : perAction) {
            // Calls are counted from the tasks because the timing lists miss those without a
            // result: with 5 calls of which 3 ended, this shows 5 while the totals rest on 3
            // values.
            const int calls = int(std::count_if(m_tasks.begin(), m_tasks.end(),
                                                [&t](const Task &task) { return task.calledUs >= 0 && task.action == t.action; }));
            out += QStringLiteral("%1 %2  %3  %4\n")
                       .arg(t.action, -24)
                       .arg(calls, 5)
                       .arg(percentileText(t.firstResultMs), -40)
                       .arg(percentileText(t.totalMs));
        }
    }
    const QList<Fault> seen = faults();
    out += seen.isEmpty() ? CliText::tr("\nno faults\n") : CliText::tr("\nfaults:\n");
    for (const Fault &f : seen)
        out += QStringLiteral("  %1 x %2 (first: %3)\n").arg(f.count, 4).arg(f.what, f.example);
    // These lines also appear among the faults above, where an example is given.
    if (m_unreadable > 0)
        out += CliText::tr("\n%1 lines were not trace events\n").arg(m_unreadable);
    return out;
}

QByteArray TraceSummary::jsonLines() const
{
    QByteArray out;
    // The compact form has no line breaks and escapes those inside strings, so each object takes
    // exactly one line.
    auto line = [&out](const QJsonObject &object) { out += QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n'; };
    for (const Task &task : m_tasks) {
        line(QJsonObject{{QStringLiteral("kind"), QStringLiteral("task")},
                         {QStringLiteral("task"), task.id},
                         {QStringLiteral("channel"), task.channel},
                         {QStringLiteral("action"), task.action},
                         {QStringLiteral("first_result_ms"), msValue(task.calledUs, task.firstResultUs)},
                         {QStringLiteral("pieces"), task.pieces},
                         {QStringLiteral("total_ms"), msValue(task.calledUs, task.endUs)},
                         {QStringLiteral("end"), task.ending.isEmpty() ? QStringLiteral("open") : task.ending}});
    }
    for (const Timing &t : timings()) {
        line(QJsonObject{{QStringLiteral("kind"), QStringLiteral("action")},
                         {QStringLiteral("action"), t.action},
                         {QStringLiteral("first_result_ms"), percentiles(t.firstResultMs)},
                         {QStringLiteral("total_ms"), percentiles(t.totalMs)}});
    }
    for (const Fault &f : faults()) {
        line(QJsonObject{{QStringLiteral("kind"), QStringLiteral("fault")},
                         {QStringLiteral("fault"), f.what},
                         {QStringLiteral("count"), f.count},
                         {QStringLiteral("first"), f.example}});
    }
    return out;
}

QString TraceSummary::describeEvent(const QJsonObject &event)
{
    if (!event.contains(QLatin1String("event")))
        return QString();
    // A missing time reads as 0 and is shown as the epoch.
    const qint64 t = qint64(event.value(QLatin1String("t_us")).toDouble());
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(t / 1000);
    // The clock text ends in milliseconds and the remaining three digits follow directly, padded
    // with zeros: a time ending in 123007 microseconds shows ".123007".
    QString out = when.toString(QStringLiteral("HH:mm:ss.zzz")) + QStringLiteral("%1").arg(t % 1000, 3, 10, QLatin1Char('0')) +
        QLatin1Char(' ') + field(event, "event");
    const QString task = field(event, "task");
    if (!task.isEmpty())
        out += QStringLiteral(" task=") + task;
    for (auto it = event.begin(); it != event.end(); ++it) {
        if (it.key() == QLatin1String("t_us") || it.key() == QLatin1String("event") || it.key() == QLatin1String("task"))
            continue;
        const QJsonValue v = it.value();
        // A QVariant holding an object or an array has no text form and would show as empty, so
        // these are written as compact JSON.
        const QString shown = v.isObject() || v.isArray()
            ? QString::fromUtf8(QJsonDocument::fromVariant(v.toVariant()).toJson(QJsonDocument::Compact))
            : v.toVariant().toString();
        out += QLatin1Char(' ') + it.key() + QLatin1Char('=') + shown;
    }
    return out;
}
