// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include <lumort/kapptranslators.h>

#include "tovitestmain.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QTest>

#include <memory>

namespace {
// Installs the library's translation catalogue through KAppTranslators and watches one known
// source text to see whether the Chinese or the source wording comes back. initTestCase loads the
// library and resolves an address in it, and the later slots pass that address as the token. The
// slots that install build a KAppTranslators of their own but read the effect through the
// application-wide QCoreApplication::translate, so a catalogue left behind by one slot would show
// in the next.
const char kContext[] = "ToviClientUtil";
// Context and source text together are the lookup key, so both must match the catalogue exactly.
// The %1 stays in the result, because translate does not fill it in.
const char kSource[] = "Please upload documents within 500 pages(%1)";
const QString kChinese = QStringLiteral("请上传500页以内的文档(%1)");
const QLocale kZhCn(QLocale::Chinese, QLocale::China);
const QLocale kEnUs(QLocale::English, QLocale::UnitedStates);

QString translated()
{
    // Qt hands back the source text when no installed translator knows the key, so a result equal
    // to kSource means that no catalogue is in effect.
    return QCoreApplication::translate(kContext, kSource);
}

void anchorInThisProgram() { }

/// An address in a module whose folders hold no catalogue of the library's: this program on Unix
/// (the catalogue lies in lib/); on Windows, where programs and DLLs share bin/, Qt's core library.
const void *moduleWithoutCatalogue()
{
#ifdef Q_OS_WIN
    return reinterpret_cast<const void *>(&qVersion);
#else
    return reinterpret_cast<const void *>(&anchorInThisProgram);
#endif
}
} // namespace

// A plug-in's catalogue is found beside the plug-in's own file: the token is an address inside
// the built library, whose catalogue lies in lib/translations.
class KAppTranslatorsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void searchFoldersBesideTheModule();
    void installFollowsLocaleAndUninstall();
    void reinstallReplaces();
    void missingCatalogueIsRememberedButInstallsNothing();
    void destructionRemovesCatalogues();

private:
    QLibrary m_library;
    // Points into m_library, so it is valid only while that library stays loaded.
    const void *m_token = nullptr;
};

void KAppTranslatorsTest::initTestCase()
{
    m_library.setFileName(QStringLiteral(TOVICLIENT_LIBRARY_FILE));
    QVERIFY2(m_library.load(), qPrintable(m_library.errorString()));
    // The function is never called; its address only marks the module.
    m_token = reinterpret_cast<const void *>(m_library.resolve("GetErrorMessage"));
    QVERIFY(m_token);
}

void KAppTranslatorsTest::searchFoldersBesideTheModule()
{
    // A null token gives an empty list, not some default folder.
    QCOMPARE(KAppTranslators::searchFolders(nullptr), QStringList());
    const QString libDir = QFileInfo(QStringLiteral(TOVICLIENT_LIBRARY_FILE)).absolutePath();
    const QStringList folders = KAppTranslators::searchFolders(m_token);
    // The order counts: the module's own folder, translations below it, then the shared folder.
    // More folders may follow, hence the lower bound.
    QVERIFY(folders.size() >= 3);
    QCOMPARE(folders.at(0), libDir);
    QCOMPARE(folders.at(1), libDir + QStringLiteral("/translations"));
    QVERIFY(folders.at(2).endsWith(QStringLiteral("/share/toviclient/translations")));
    // value(0) yields an empty string for an empty list, so a failed search ends in a failed
    // comparison instead of an out-of-range access.
    const QStringList own = KAppTranslators::searchFolders(reinterpret_cast<const void *>(&anchorInThisProgram));
    QCOMPARE(own.value(0), QCoreApplication::applicationDirPath());
}

void KAppTranslatorsTest::installFollowsLocaleAndUninstall()
{
    KAppTranslators translators;
    translators.setLocale(kZhCn);
    QCOMPARE(translators.locale(), kZhCn);
    QVERIFY(translators.installPluginTranslation(QStringLiteral("tovisdk"), {QStringLiteral("tovierrormsg")}, m_token));
    QVERIFY(translators.isInstalled(QStringLiteral("tovisdk"), m_token));
    QCOMPARE(translated(), kChinese);

    translators.setLocale(kEnUs); // no English catalogue: the source texts show
    QCOMPARE(translated(), QString::fromUtf8(kSource));
    // There is no second install here: the object must remember the plug-in and load its catalogue
    // again when the locale changes.
    translators.setLocale(kZhCn);
    QCOMPARE(translated(), kChinese);

    translators.uninstallPluginTranslation(QStringLiteral("tovisdk"), m_token);
    QVERIFY(!translators.isInstalled(QStringLiteral("tovisdk"), m_token));
    QCOMPARE(translated(), QString::fromUtf8(kSource));
    translators.uninstallPluginTranslation(QStringLiteral("tovisdk"), m_token); // unknown: nothing happens
}

void KAppTranslatorsTest::reinstallReplaces()
{
    KAppTranslators translators;
    translators.setLocale(kZhCn);
    QVERIFY(translators.installPluginTranslation(QStringLiteral("tovisdk"), {QStringLiteral("tovierrormsg")}, m_token));
    QVERIFY(translators.installPluginTranslation(QStringLiteral("tovisdk"), {QStringLiteral("tovierrormsg")}, m_token));
    translators.uninstallPluginTranslation(QStringLiteral("tovisdk"), m_token);
    // One uninstall removes what both installs did.
    QCOMPARE(translated(), QString::fromUtf8(kSource));
}

void KAppTranslatorsTest::missingCatalogueIsRememberedButInstallsNothing()
{
    KAppTranslators translators;
    translators.setLocale(kZhCn);
    // The two results differ on purpose: false says that no catalogue was loaded, while
    // isInstalled still reports the plug-in as known.
    QVERIFY(!translators.installPluginTranslation(QStringLiteral("other"), {QStringLiteral("nosuchcatalogue")}, m_token));
    QVERIFY(translators.isInstalled(QStringLiteral("other"), m_token));
    // The catalogue name is the one that works with m_token, so only the module address can make
    // this fail.
    QVERIFY(!translators.installPluginTranslation(QStringLiteral("tovisdk"), {QStringLiteral("tovierrormsg")}, moduleWithoutCatalogue()));
    QCOMPARE(translated(), QString::fromUtf8(kSource));
}

void KAppTranslatorsTest::destructionRemovesCatalogues()
{
    auto translators = std::make_unique<KAppTranslators>();
    translators->setLocale(kZhCn);
    QVERIFY(translators->installPluginTranslation(QStringLiteral("tovisdk"), {QStringLiteral("tovierrormsg")}, m_token));
    QCOMPARE(translated(), kChinese);
    // The application outlives the translators object, so the source text returns only if the
    // destructor takes its catalogues out of the application.
    translators.reset();
    QCOMPARE(translated(), QString::fromUtf8(kSource));
}

TOVI_TEST_MAIN(KAppTranslatorsTest)
#include "kapptranslatorstest.moc"
