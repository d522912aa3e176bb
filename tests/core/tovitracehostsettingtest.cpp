// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// The trace named by the host's environment, read once per process: a path that cannot serve
// as a trace is named in one warning, and never holds the host up. A process of its own, since
// the library reads the setting only once.

#include "tovitrace.h"

#include "logcapture.h"
#include "tovitestmain.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

class ToviTraceHostSettingTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fifoIsRefusedWithOneWarning();
};

void ToviTraceHostSettingTest::fifoIsRefusedWithOneWarning()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Nobody reads this FIFO: opening it to write would wait for good on the host's thread.
    const QString path = dir.filePath(QStringLiteral("trace.fifo"));
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    qputenv("TOVI_TRACE_FILE", QFile::encodeName(path));
    LogCapture log;
    tovitrace::configureFromHost();
    QVERIFY(!tovitrace::enabled());
    QCOMPARE(log.lines().size(), 1);
    const LogCapture::Line line = log.lines().first();
    QCOMPARE(line.type, QtWarningMsg);
    QVERIFY2(line.text.contains(QStringLiteral("TOVI_TRACE_FILE")) && line.text.contains(path) &&
                 line.text.contains(QStringLiteral("is not a regular file")),
             qPrintable(line.text));
    // Read once: asking again neither opens nor warns.
    tovitrace::configureFromHost();
    QCOMPARE(log.lines().size(), 1);
}

TOVI_TEST_MAIN(ToviTraceHostSettingTest)
#include "tovitracehostsettingtest.moc"
