// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_TESTS_MOCKSETTING_H
#define TOVI_TESTS_MOCKSETTING_H

#include <lumort/kpluginssettings.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

/// Gives the process a plug-in settings store of its own (user scope, in a temporary folder) and
/// writes the sample-data switch into it the way a person would.
class MockSetting
{
public:
    MockSetting() { QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path()); }
#if !defined(Q_OS_LINUX)
    // Elsewhere the native store (the registry on Windows) is not in the folder: the switch
    // written there goes with the test (CTest runs such tests one at a time).
    ~MockSetting()
    {
        KPluginsSettings settings;
        settings.remove(QStringLiteral("toviclient/isMockDataTest"));
    }
#endif

    bool isValid() const
    {
        return m_dir.isValid();
    }

    /// Writes "isMockDataTest" of group "toviclient". On Linux this is the INI file a person
    /// would edit; elsewhere the native store is written through QSettings.
    void write(bool on)
    {
#if defined(Q_OS_LINUX)
        const QString folder = m_dir.filePath(KPluginsSettings::organizationName());
        QVERIFY(QDir().mkpath(folder));
        QFile file(folder + QLatin1Char('/') + KPluginsSettings::applicationName() + QStringLiteral(".conf"));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(on ? "[toviclient]\nisMockDataTest=true\n" : "[toviclient]\nisMockDataTest=false\n");
        file.close();
#else
        {
            KPluginsSettings store;
            store.setValue(QStringLiteral("toviclient/isMockDataTest"), on);
            store.sync();
        }
#endif
        // The store itself reads what was written.
        KPluginsSettings settings;
        settings.beginGroup(QStringLiteral("toviclient"));
        QCOMPARE(settings.value(QStringLiteral("isMockDataTest"), !on).toBool(), on);
    }

private:
    QTemporaryDir m_dir;
};

#endif
