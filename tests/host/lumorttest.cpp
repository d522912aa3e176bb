// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include <lumort/lumort.h>

#include "tovitestmain.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

class LumortTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void appNameFollowsTheApplication();
    void ombraHome();
};

void LumortTest::appNameFollowsTheApplication()
{
    const QString original = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(QStringLiteral("writer"));
    QCOMPARE(lumort::appName(), QStringLiteral("writer"));
    QCoreApplication::setApplicationName(QString());
    // An empty name must fall back to the executable's base name.
    QCOMPARE(lumort::appName(), QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
    QCoreApplication::setApplicationName(original);
}

void LumortTest::ombraHome()
{
    qunsetenv("LUMO_OMBRA_HOME");
    QDir above(QCoreApplication::applicationDirPath());
    above.cdUp();
    QCOMPARE(lumort::dirs::ombraHome(), above.absolutePath());
    // The doubled and the trailing slash must both disappear from the result.
    qputenv("LUMO_OMBRA_HOME", "/opt/lumo//office/");
    QCOMPARE(lumort::dirs::ombraHome(), QStringLiteral("/opt/lumo/office"));
    qunsetenv("LUMO_OMBRA_HOME");
}

TOVI_TEST_MAIN(LumortTest)
#include "lumorttest.moc"
