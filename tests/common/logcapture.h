// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_TESTS_LOGCAPTURE_H
#define TOVI_TESTS_LOGCAPTURE_H

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QtGlobal>

/// Records the lines written to the library's log categories while it lives, and turns their
/// info level on. One at a time.
class LogCapture
{
public:
    struct Line {
        QString category;
        QtMsgType type;
        QString text;
    };

    LogCapture();
    ~LogCapture();

    QList<Line> lines() const;
    /// Texts of the lines of one category ("tovisdk", "toviclient"), in order.
    QStringList texts(const QString &category = QString()) const;
    /// Number of lines whose text contains the fragment.
    int count(const QString &fragment) const;
    bool contains(const QString &fragment) const { return count(fragment) > 0; }
    void clear();

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message);
    static LogCapture *s_current;
    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_mutex;
    QList<Line> m_lines;
};

/// Checks that log holds exactly one warning refusing a call, written by function (as
/// "ToviClientMgr::asyncCall") and naming what was wrong. Fails the current test otherwise.
void verifyOneCallRefusal(const LogCapture &log, const QString &function, const QString &named);

#endif
