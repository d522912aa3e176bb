// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "resultcollector.h"

// Stores each delivered result in one list in arrival order, which the counting methods search
// from the start by task id.
ResultCollector::ResultCollector(QObject *parent)
    : QObject(parent)
{
}

int ResultCollector::countFor(const QString &taskId) const
{
    return entriesFor(taskId).size();
}

QList<ResultCollector::Entry> ResultCollector::entriesFor(const QString &taskId) const
{
    QList<Entry> out;
    for (const Entry &e : entries) {
        if (e.taskId == taskId)
            out.append(e);
    }
    return out;
}

int ResultCollector::finalCountFor(const QString &taskId) const
{
    int n = 0;
    for (const Entry &e : entries) {
        // A missing value counts as not final, and so does the string "false".
        if (e.taskId == taskId && e.result.resultMap.value(QStringLiteral("msg_finished")).toBool())
            ++n;
    }
    return n;
}

void ResultCollector::onResult(QString taskId, tovi::ToviIpcResult result)
{
    entries.append(Entry{taskId, result, QThread::currentThread()});
    // Emitted after the append, so a listener already finds the entry in last().
    Q_EMIT resultArrived(taskId);
}

void ResultCollector::onWrongSignature(QString taskId)
{
    // The suffix keeps such a call out of countFor(taskId), while count() still shows it.
    entries.append(Entry{taskId + QStringLiteral("!wrong-signature"), tovi::ToviIpcResult(), QThread::currentThread()});
}
