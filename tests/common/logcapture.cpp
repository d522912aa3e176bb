// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "logcapture.h"

#include <QLoggingCategory>
#include <QMutexLocker>
#include <QTest>

// Collects log messages through a Qt message handler installed for the object's lifetime. Qt calls
// a plain function, so the static handler finds the recording object through s_current. It appends
// each line under the object's mutex, and the readers copy or count under the same mutex, so
// messages may arrive from other threads.
LogCapture *LogCapture::s_current = nullptr;

LogCapture::LogCapture()
{
    QLoggingCategory::setFilterRules(QStringLiteral("tovisdk.info=true\ntoviclient.info=true"));
    // Set before the handler is installed, so that the first message already finds its object.
    s_current = this;
    m_previous = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(m_previous);
    s_current = nullptr;
    QLoggingCategory::setFilterRules(QString());
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    LogCapture *self = s_current;
    if (!self)
        return;
    const QString category = QString::fromLatin1(context.category ? context.category : "default");
    {
        // The lock ends with this block: the mutex is not recursive, and a message logged by the
        // previous handler would otherwise deadlock here.
        QMutexLocker locker(&self->m_mutex);
        self->m_lines.append(Line{category, type, message});
    }
    // Keep QtTest's own output (and failures) visible.
    if (self->m_previous && category != QLatin1String("tovisdk") && category != QLatin1String("toviclient"))
        self->m_previous(type, context, message);
}

QList<LogCapture::Line> LogCapture::lines() const
{
    QMutexLocker locker(&m_mutex);
    return m_lines;
}

QStringList LogCapture::texts(const QString &category) const
{
    QMutexLocker locker(&m_mutex);
    QStringList out;
    for (const Line &l : m_lines) {
        // An empty category selects the lines of every category.
        if (category.isEmpty() || l.category == category)
            out.append(l.text);
    }
    return out;
}

int LogCapture::count(const QString &fragment) const
{
    QMutexLocker locker(&m_mutex);
    int n = 0;
    for (const Line &l : m_lines) {
        if (l.text.contains(fragment))
            ++n;
    }
    return n;
}

void LogCapture::clear()
{
    QMutexLocker locker(&m_mutex);
    m_lines.clear();
}

void verifyOneCallRefusal(const LogCapture &log, const QString &function, const QString &named)
{
    const QStringList warnings = log.texts(QStringLiteral("toviclient")).filter(QStringLiteral("call refused"));
    // On failure QCOMPARE returns from this function, so first() never runs on an empty list; the
    // caller carries on.
    QCOMPARE(warnings.size(), 1);
    const QString &warning = warnings.first();
    QVERIFY2(warning.startsWith(QStringLiteral("__ai_copilot__>func: %1, warning: call refused: ").arg(function)), qPrintable(warning));
    QVERIFY2(warning.contains(named), qPrintable(warning));
}
