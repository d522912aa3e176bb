// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_TESTS_RESULTCOLLECTOR_H
#define TOVI_TESTS_RESULTCOLLECTOR_H

#include <toviclient/tovitypes.h>

#include <QList>
#include <QObject>
#include <QPair>
#include <QThread>

/// A receiver of results, with the slot signature every channel delivers to. It records each
/// result in arrival order, with the thread it ran on and whether it ran inside a caller's stack.
class ResultCollector : public QObject
{
    Q_OBJECT
public:
    struct Entry {
        QString taskId;
        tovi::ToviIpcResult result;
        QThread *thread = nullptr;
    };

    explicit ResultCollector(QObject *parent = nullptr);

    QList<Entry> entries;

    int count() const { return entries.size(); }
    int countFor(const QString &taskId) const;
    QList<Entry> entriesFor(const QString &taskId) const;
    /// Results of taskId that carry "msg_finished" true.
    int finalCountFor(const QString &taskId) const;
    const Entry &last() const { return entries.last(); }

public Q_SLOTS:
    void onResult(QString taskId, tovi::ToviIpcResult result);
    /// A slot of the wrong signature: results must never reach it.
    void onWrongSignature(QString taskId);

Q_SIGNALS:
    void resultArrived(const QString &taskId);
};

#endif
