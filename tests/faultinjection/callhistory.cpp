// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "callhistory.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>

namespace {

// Keeps a record of each call in one test sequence and later judges whether the results it got
// make sense. add() stores a record, setReturned() notes the task identifier once the call is
// back, and results are appended to the record's deliveries as they arrive. unsettled() lists
// calls still open, and violations() runs violationsOf() and completenessViolations() over the
// records to produce readable findings. CallHistory's methods share one mutex over the list, while
// the helpers and CallRecord's own methods take no lock.
bool isFinal(const tovi::ToviIpcResult &result)
{
    return result.resultMap.value(QStringLiteral("msg_finished")).toString() == QLatin1String("true");
}

// The answer is JSON text inside the "data" string. Missing or malformed text gives an empty
// object, so callers need only contains() to tell that a stamp is absent.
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

/// The pieces of its answer that the server stamped ("ref_piece", "ref_pieces" on the last) must
/// arrive in the order written, none missing between two; once the server's own final arrived,
/// all of them have. A server that writes a whole answer and then closes has written every piece
/// before the close: if any arrived, all did, with that final. An oversized request is refused
/// as not sent, with state 1, never sent to fail later.
QStringList completenessViolations(const CallRecord &r, const QString &who)
{
    QStringList out;
    if (r.oversizedRequest) {
        for (const CallRecord::Delivery &d : r.deliveries) {
            const QString detail = d.result.resultMap.value(QStringLiteral("error_detail")).toString();
            // Only a final result is judged. It passes with the unconnected state and an
            // error_detail that is either empty or mentions the frame size limit; the same state
            // with another detail is reported.
            if (isFinal(d.result) &&
                (d.result.state != tovi::StateIpcUnconnected || (!detail.isEmpty() && !detail.contains(QLatin1String("frame size limit")))))
                out.append(who +
                           QStringLiteral(": the oversized request ended with %1, not refused as not sent").arg(shortResult(d.result)));
        }
    }
    // The session channel sends a request again under a new identifier: its pieces start over.
    if (r.channel == ChannelKind::Session)
        return out;
    qint64 next = 0;
    qint64 written = -1; // how many the server wrote, once its final arrived
    for (const CallRecord::Delivery &d : r.deliveries) {
        const QJsonObject data = dataOf(d.result);
        if (!data.contains(QLatin1String("ref_piece")))
            continue;
        const qint64 piece = qint64(data.value(QLatin1String("ref_piece")).toDouble());
        if (piece != next)
            out.append(who + QStringLiteral(": piece %1 of the answer arrived where piece %2 was due").arg(piece).arg(next));
        // Counting goes on from the piece that came, so one gap is reported once: pieces 0, 2, 3
        // give one finding at 2, where 1 was due, and 3 then fits.
        next = piece + 1;
        if (data.contains(QLatin1String("ref_pieces")))
            written = qint64(data.value(QLatin1String("ref_pieces")).toDouble());
    }
    // A last piece numbered 4 leaves next at 5 and agrees with a stated total of 5. Without a
    // stated total, written stays -1 and this check is skipped.
    if (written >= 0 && written != next)
        out.append(who + QStringLiteral(": the server wrote %1 pieces, the last arrived as piece %2").arg(written).arg(next - 1));
    if (r.scenario == QLatin1String("write_close") && next > 0 && written < 0 && !r.serverInterrupted && r.exemptBecause.isEmpty())
        out.append(
            who +
            QStringLiteral(": the server wrote its whole answer before it closed, %1 of its pieces arrived and not its final").arg(next));
    return out;
}

/// What one call did wrong, if anything.
QStringList violationsOf(const CallRecord &r)
{
    QStringList out;
    const QString who = r.describe();
    // Until setReturned() has run the task identifier is empty too, so this test must come before
    // the next one, or an unfinished call would pass for a refused one.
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
        // Tested before the count goes up, so the first final does not report itself. A second
        // final is reported here and again by the total below.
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
        // A normal state alone is not success: a result with an error_code may lack the server's
        // tag, one without it may not.
        const bool serverSuccess =
            d.result.state == tovi::StateNormal && d.result.resultMap.value(QStringLiteral("error_code")).toString().isEmpty();
        if (serverSuccess && !data.contains(QLatin1String("ref_tag")))
            out.append(where + QStringLiteral(": a successful result that the server did not make for this request"));
    }
    out += completenessViolations(r, who);
    // An exemption excuses the missing final here; wrong tasks, wrong threads and repeated finals
    // are still reported.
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

// The index is the record's place in the list, taken under the lock so that two threads cannot get
// the same one; a value set by the caller is overwritten. Each record has its own allocation, so
// the returned pointer stays valid when the list grows, as long as the history lives.
CallRecord *CallHistory::add(CallRecord record)
{
    QMutexLocker locker(&m_mutex);
    record.index = int(m_records.size());
    m_records.push_back(std::make_unique<CallRecord>(std::move(record)));
    return m_records.back().get();
}

// Both fields change under one lock, so unsettled() cannot see a returned call without its
// identifier and take it for refused.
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
    // No lock here: unsettled() takes the mutex, which is not recursive, and holding it already
    // would deadlock.
    return unsettled().isEmpty();
}

QStringList CallHistory::unsettled() const
{
    QMutexLocker locker(&m_mutex);
    QStringList out;
    for (const auto &r : m_records) {
        // A refused call has no identifier and is settled as soon as it returned; a taken one
        // needs a final result or an exemption.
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

// The counts are in the order of records(), so a later comparison can pair them by position.
QVector<int> CallHistory::deliveryCounts() const
{
    QMutexLocker locker(&m_mutex);
    QVector<int> out;
    for (const auto &r : m_records)
        out.append(r->deliveries.size());
    return out;
}
