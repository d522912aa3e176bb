// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_TOVICLI_TRACESUMMARY_H
#define TOVI_TOVICLI_TRACESUMMARY_H

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

/// What a call trace says, task by task: read the events in the order written, then ask for
/// the tasks, the timings per action and the faults seen.
class TraceSummary
{
public:
    struct Task {
        QString id;
        QString channel;
        QString action;
        qint64 calledUs = -1; ///< -1: the trace began after the call
        qint64 firstResultUs = -1;
        qint64 endUs = -1;
        int pieces = 0;
        QString ending; ///< empty while open
    };

    struct Timing {
        QString action;
        QList<double> firstResultMs; ///< sorted
        QList<double> totalMs; ///< sorted
    };

    struct Fault {
        QString what;
        int count = 0;
        QString example; ///< the first one's task and details
    };

    /// Takes one event line; false when the line is not a trace event (it is counted).
    bool add(const QByteArray &line);

    QList<Task> tasks() const;
    QList<Timing> timings() const;
    QList<Fault> faults() const;
    int unreadableLines() const { return m_unreadable; }

    /// The p-th percentile (0-100) of sorted values, nearest rank.
    static double percentile(const QList<double> &sorted, double p);

    /// The report for people, and as JSON lines ("kind": "task", "action" or "fault").
    QString text() const;
    QByteArray jsonLines() const;

    /// One event as a line for people, for --follow; empty for a line that is not an event.
    static QString describeEvent(const QJsonObject &event);

private:
    void addFault(const QString &what, const QString &example);

    /// What one receiver of a task got. A channel between the library's dispatcher and the host
    /// is a receiver too; the host is always the last, so the task shows what the receiver of
    /// its latest delivery got.
    struct Deliveries {
        qint64 firstUs = -1;
        qint64 finalUs = -1;
        int pieces = 0;
        QString ending;
    };
    QMap<int, QMap<QString, Deliveries>> m_deliveries; // by task index, then receiver class
    QMap<QString, int> m_taskIndex;
    QList<Task> m_tasks;
    QMap<QString, int> m_faultIndex;
    QList<Fault> m_faults;
    int m_unreadable = 0;
};

#endif
