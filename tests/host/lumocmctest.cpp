// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include <lumort/lumocmc.h>

#include "tovitestmain.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class LumocmcTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void valuesFromTheFile_data();
    void valuesFromTheFile();
    void supportSwitches_data();
    void supportSwitches();
    void valuesSetInProcessWin();
    void resetReadsTheFileAgain();
    void missingFileGivesNothing();

private:
    void writeFile(const QByteArray &content);
    QTemporaryDir m_dir;
    QString m_path;
};

// Truncating matters when shorter content replaces longer, as no old lines may remain at the end.
// The file is closed on return, so a reset that follows finds the complete content.
void LumocmcTest::writeFile(const QByteArray &content)
{
    QFile file(m_path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

void LumocmcTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_path = m_dir.filePath(QStringLiteral("lumocmc.ini"));
    // Must be in place before init() runs for the first time, since the reset there is meant to
    // lead to this file.
    qputenv("LUMOCMC_FILE", m_path.toLocal8Bit());
}

void LumocmcTest::init()
{
    // The switches cover several spellings of on and off. The quotes around " TRUE " keep its
    // spaces through the ini parsing, so support() itself has to trim and ignore case.
    writeFile("[PluginPlatformProductName]\nvalue=lumopro\n\n[support]\ncloudService=true\nnumbered=1\nworded=yes\nspaced=\" TRUE \"\n"
              "off=false\nzero=0\n\n[branding]\ntitle=Lumo Office\n");
    lumocmc::reset();
}

void LumocmcTest::cleanupTestCase()
{
    // The variable goes first, so that whatever is read after the reset no longer comes from the
    // test's file.
    qunsetenv("LUMOCMC_FILE");
    lumocmc::reset();
}

void LumocmcTest::valuesFromTheFile_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("found");
    QTest::addRow("product name") << "PluginPlatformProductName"
                                  << "value"
                                  << "lumopro" << true;
    QTest::addRow("value with a space") << "branding"
                                        << "title"
                                        << "Lumo Office" << true;
    QTest::addRow("missing key") << "branding"
                                 << "colour"
                                 << "" << false;
    QTest::addRow("missing group") << "nothing"
                                   << "value"
                                   << "" << false;
}

void LumocmcTest::valuesFromTheFile()
{
    QFETCH(QString, group);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    QFETCH(bool, found);
    // Starts as the opposite of the expected answer, so a call that leaves the flag untouched
    // fails the test.
    bool ok = !found;
    QCOMPARE(lumocmc::value(group, key, &ok), expected);
    QCOMPARE(ok, found);
    // The flag is optional: a null pointer must give the same value.
    QCOMPARE(lumocmc::value(group, key, nullptr), expected);
}

void LumocmcTest::supportSwitches_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("supported");
    QTest::addRow("true") << "cloudService" << true;
    QTest::addRow("1") << "numbered" << true;
    QTest::addRow("yes") << "worded" << true;
    QTest::addRow("upper case with spaces") << "spaced" << true;
    QTest::addRow("false") << "off" << false;
    QTest::addRow("0") << "zero" << false;
    // A switch the file does not mention counts as off.
    QTest::addRow("missing") << "absent" << false;
}

void LumocmcTest::supportSwitches()
{
    QFETCH(QString, name);
    QFETCH(bool, supported);
    QCOMPARE(lumocmc::support(name), supported);
}

void LumocmcTest::valuesSetInProcessWin()
{
    lumocmc::setValue(QStringLiteral("PluginPlatformProductName"), QStringLiteral("value"), QStringLiteral("hostset"));
    // The file has off=false and cloudService=true; both are turned round to show that a set value
    // wins in either direction.
    lumocmc::setSupport(QStringLiteral("off"), true);
    lumocmc::setSupport(QStringLiteral("cloudService"), false);
    QCOMPARE(lumocmc::value(QStringLiteral("PluginPlatformProductName"), QStringLiteral("value")), QStringLiteral("hostset"));
    QVERIFY(lumocmc::support(QStringLiteral("off")));
    QVERIFY(!lumocmc::support(QStringLiteral("cloudService")));
    // Setting some values must not hide the others, which still come from the file.
    QCOMPARE(lumocmc::value(QStringLiteral("branding"), QStringLiteral("title")), QStringLiteral("Lumo Office"));
}

void LumocmcTest::resetReadsTheFileAgain()
{
    // This first read matters: it makes sure the old content has been loaded before the file is
    // replaced.
    QCOMPARE(lumocmc::value(QStringLiteral("PluginPlatformProductName"), QStringLiteral("value")), QStringLiteral("lumopro"));
    // Set only to be lost: after the reset neither this value nor the old title from the file may
    // be found.
    lumocmc::setValue(QStringLiteral("branding"), QStringLiteral("title"), QStringLiteral("set"));
    writeFile("[PluginPlatformProductName]\nvalue=changed\n");
    // Read once: a changed file is not seen until reset.
    QCOMPARE(lumocmc::value(QStringLiteral("PluginPlatformProductName"), QStringLiteral("value")), QStringLiteral("lumopro"));
    lumocmc::reset();
    QCOMPARE(lumocmc::value(QStringLiteral("PluginPlatformProductName"), QStringLiteral("value")), QStringLiteral("changed"));
    bool ok = true;
    QCOMPARE(lumocmc::value(QStringLiteral("branding"), QStringLiteral("title"), &ok), QString());
    QVERIFY(!ok);
}

void LumocmcTest::missingFileGivesNothing()
{
    QFile::remove(m_path);
    // Without this reset, values already read from the file could still be returned after its
    // removal. init() writes the file again before the next test.
    lumocmc::reset();
    bool ok = true;
    QCOMPARE(lumocmc::value(QStringLiteral("PluginPlatformProductName"), QStringLiteral("value"), &ok), QString());
    QVERIFY(!ok);
    QVERIFY(!lumocmc::support(QStringLiteral("cloudService")));
}

TOVI_TEST_MAIN(LumocmcTest)
#include "lumocmctest.moc"
