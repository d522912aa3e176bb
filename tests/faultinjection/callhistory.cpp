// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "callhistory.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>

namespace {

bool isFinal(const tovi::ToviIpcResult &result)
{
    return result.resultMap.value(QStringLiteral("msg_finished")).toString() == QLatin1String("true");
}

QJsonObject dataOf(const tovi::ToviIpcResult &result)
{
    return QJsonDocument::fromJson(result.resultMap.value(QStringLiteral("data")).toString().toUtf8()).object();
}

QString shortResult(const tovi::ToviIpcResult &result)
{
    QStringList parts;
    for (auto it = result.resultMap.constBegin(); it != result.resultMap.constEnd(); ++it)
        parts.append(it.key() + QLatin1Char('=') + it.value().toString().left(120));
    return QStringLiteral("state %1 {%2}").arg(result.state).arg(parts.join(QStringLiteral(", ")));
}

/// What one call did wrong, if anything.
QStringList violationsOf(const CallRecord &r)
{
    QStringList out;
    const QString who = r.describe();
    if (!r.returned) {
        out.append(who + QStringLiteral(": asyncCall never returned"));
        return out;
    }
    if (r.taskId.isEmpty()) {
        if (!r.expectRefused)
            out.append(who + QStringLiteral(": no task identifier for a call that can be made"));
        if (!r.deliveries.isEmpty())
            out.append(who + QStringLiteral(": results for a call that was refused"));
        return out;
    }
    if (r.expectRefused)
        out.append(who + QStringLiteral(": a call that cannot be made was taken (task %1)").arg(r.taskId));

    int finals = 0;
    for (int i = 0; i < r.deliveries.size(); ++i) {
        const CallRecord::Delivery &d = r.deliveries.at(i);
        const QString where = QStringLiteral("%1: result %2 (%3)").arg(who).arg(i).arg(shortResult(d.result));
        if (finals > 0)
            out.append(where + QStringLiteral(": arrived after the final result"));
        if (isFinal(d.result))
            ++finals;
        if (d.taskId != r.taskId)
            out.append(where + QStringLiteral(": delivered under task %1, the call was given %2").arg(d.taskId, r.taskId));
        if (!d.onReceiverThread)
            out.append(where + QStringLiteral(": delivered on a thread that is not the receiver's"));
        if (d.result.state != tovi::StateNormal && !isFinal(d.result))
            out.append(where + QStringLiteral(": an error state that is not final"));

        const QJsonObject data = dataOf(d.result);
        if (data.contains(QLatin1String("ref_tag")) && data.value(QLatin1String("ref_tag")).toString() != r.tag)
            out.append(where +
                       QStringLiteral(": carries the answer to %1, not to %2").arg(data.value(QLatin1String("ref_tag")).toString(), r.tag));
        // The session channel may send a request again under a new identifier; every other
        // channel sends it under the one its caller holds.
        if (r.channel != ChannelKind::Session && data.contains(QLatin1String("ref_task")) &&
            data.value(QLatin1String("ref_task")).toString() != r.taskId)
            out.append(where + QStringLiteral(": the server answered task %1").arg(data.value(QLatin1String("ref_task")).toString()));
        const bool serverSuccess =
            d.result.state == tovi::StateNormal && d.result.resultMap.value(QStringLiteral("error_code")).toString().isEmpty();
        if (serverSuccess && !data.contains(QLatin1String("ref_tag")))
            out.append(where + QStringLiteral(": a successful result that the server did not make for this request"));
    }
    if (finals == 0 && r.exemptBecause.isEmpty())
        out.append(who + QStringLiteral(": never ended (%1 results)").arg(r.deliveries.size()));
    if (finals > 1)
        out.append(who + QStringLiteral(": %1 final results").arg(finals));
    return out;
}

} // namespace

bool CallRecord::hasFinal() const
{
    for (const Delivery &d : deliveries) {
        if (isFinal(d.result))
            return true;
    }
    return false;
}

QString CallRecord::describe() const
{
    return QStringLiteral("call %1 (step %2, %3 channel #%4, %5 %6, tag %7, task %8%9)")
        .arg(index)
        .arg(step)
        .arg(channelKindName(channel))
        .arg(channelInstance)
        .arg(method, action, tag, taskId.isEmpty() ? QStringLiteral("none") : taskId,
             exemptBecause.isEmpty() ? QString() : QStringLiteral(", ") + exemptBecause);
}

CallRecord *CallHistory::add(CallRecord record)
{
    QMutexLocker locker(&m_mutex);
    record.index = int(m_records.size());
    m_records.push_back(std::make_unique<CallRecord>(std::move(record)));
    return m_records.back().get();
}

void CallHistory::setReturned(CallRecord *record, const QString &taskId)
{
    QMutexLocker locker(&m_mutex);
    record->taskId = taskId;
    record->returned = true;
}

QVector<CallRecord *> CallHistory::records() const
{
    QMutexLocker locker(&m_mutex);
    QVector<CallRecord *> out;
    for (const auto &r : m_records)
        out.append(r.get());
    return out;
}

CallRecord *CallHistory::record(int index) const
{
    QMutexLocker locker(&m_mutex);
    return index >= 0 && index < int(m_records.size()) ? m_records.at(size_t(index)).get() : nullptr;
}

bool CallHistory::settled() const
{
    return unsettled().isEmpty();
}

QStringList CallHistory::unsettled() const
{
    QMutexLocker locker(&m_mutex);
    QStringList out;
    for (const auto &r : m_records) {
        if (!r->returned || (!r->taskId.isEmpty() && !r->hasFinal() && r->exemptBecause.isEmpty()))
            out.append(r->describe());
    }
    return out;
}

QStringList CallHistory::violations() const
{
    QMutexLocker locker(&m_mutex);
    QStringList out;
    for (const auto &r : m_records)
        out += violationsOf(*r);
    return out;
}

QVector<int> CallHistory::deliveryCounts() const
{
    QMutexLocker locker(&m_mutex);
    QVector<int> out;
    for (const auto &r : m_records)
        out.append(r->deliveries.size());
    return out;
}
