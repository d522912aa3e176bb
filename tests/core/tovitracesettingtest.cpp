// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// The call trace started by the plug-in setting [toviclient] traceFile rather than by
// TOVI_TRACE_FILE. The library reads both once, when its client manager is made: the setting is
// written before this process makes its first channel, so that the test has a process of its own.

#include "tovitrace.h"

#include "refserverprocess.h"
#include "resultcollector.h"
#include "tovitestmain.h"

#include <lumolite/kcloudsvrproxy.h>
#include <lumolite/kcoreapplication.h>
#include <lumort/kpluginssettings.h>
#include <toviclient/toviclient.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

class ToviTraceSettingTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void settingStartsTheTrace();

private:
    QTemporaryDir m_settingsDir;
    QTemporaryDir m_traceDir;
    RefServerProcess m_server;
};

void ToviTraceSettingTest::initTestCase()
{
    QVERIFY(m_settingsDir.isValid() && m_traceDir.isValid());
    // Only the setting names a trace here.
    qunsetenv("TOVI_TRACE_FILE");
    qunsetenv("TOVI_TRACE_CONTENT");
    // Settings of the test's own, never the user's: test mode is on, and the user scope is a
    // folder of this test.
    QVERIFY(QStandardPaths::isTestModeEnabled());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
    {
        KPluginsSettings settings;
        settings.beginGroup(QStringLiteral("toviclient"));
        settings.setValue(QStringLiteral("traceFile"), m_traceDir.filePath(QStringLiteral("from-setting.jsonl")));
        settings.endGroup();
        settings.sync();
        QCOMPARE(settings.status(), QSettings::NoError);
    }
#ifndef Q_OS_WIN
    QVERIFY(QFile::exists(m_settingsDir.filePath(QStringLiteral("Lumo/plugins.conf"))));
#endif

    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    m_server.exportEndpoint();
    KCoreApplication::instance()->cloudSvrProxy()->setServerProgram(QStringLiteral("/nonexistent/tovi-server"));
}

// Where the store is not the test's folder (the registry on Windows), the setting goes with the
// test: any later program would trace.
void ToviTraceSettingTest::cleanupTestCase()
{
    KPluginsSettings settings;
    settings.remove(QStringLiteral("toviclient/traceFile"));
}

void ToviTraceSettingTest::settingStartsTheTrace()
{
    QVERIFY(!tovitrace::enabled());
    tovi::ICopilotRequestNotify *channel = CreateCopilotRequestChannel();
    ResultCollector receiver;
    tovi::ToviIpcArg arg;
    arg.action = QStringLiteral("ping");
    arg.argMap.insert(QStringLiteral("question"), QStringLiteral("a private question"));
    const QString id =
        channel->asyncCall(QStringLiteral("copilotIpcCall"), Q_ARG(tovi::ToviIpcArg, arg), &receiver, QStringLiteral("onResult"));
    QVERIFY(!id.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(receiver.finalCountFor(id), 1, 10000);
    DestroyCopilotChannel(channel);
    QVERIFY(tovitrace::enabled());
    tovitrace::flush();

    QFile file(m_traceDir.filePath(QStringLiteral("from-setting.jsonl")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QStringList events;
    while (!file.atEnd()) {
        const QJsonObject event = QJsonDocument::fromJson(file.readLine()).object();
        if (event.value(QLatin1String("task")).toString() != id)
            continue;
        events << event.value(QLatin1String("event")).toString();
        if (events.size() == 1) {
            QCOMPARE(event.value(QLatin1String("channel")).toString(), QStringLiteral("request"));
            QCOMPARE(event.value(QLatin1String("action")).toString(), QStringLiteral("ping"));
        }
    }
    // The call from its first step to its result, in the file the setting names.
    QCOMPARE(events.value(0), QStringLiteral("call"));
    QVERIFY2(events.contains(QStringLiteral("reply")), qPrintable(events.join(QLatin1Char(' '))));
    QCOMPARE(events.last(), QStringLiteral("delivered"));
    // Nor does the setting let the user's words in: content needs TOVI_TRACE_CONTENT=1.
    file.seek(0);
    QVERIFY(!file.readAll().contains("a private question"));
}

TOVI_TEST_MAIN(ToviTraceSettingTest)
#include "tovitracesettingtest.moc"
