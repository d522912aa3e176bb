// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// The host library loader: libraries kept by name, relative folders taken from the host
// executable's folder and never from the working directory.

#include "tovitestmain.h"

#include <lumolite/klibraries.h>

#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QTemporaryDir>

// The file names the loader tries for a library: "lib<name>.so", then "<name>.so" (shown by the
// planted library), and "<name>.dll" on Windows.
#ifdef Q_OS_WIN
#define TOVI_SERVER_FILE "toviserver.dll"
#define TOVI_PLANTED_FILE "planted.dll"
#define TOVI_BOGUS_FILE "bogus.dll"
#else
#define TOVI_SERVER_FILE "libtoviserver.so"
#define TOVI_PLANTED_FILE "planted.so"
#define TOVI_BOGUS_FILE "libbogus.so"
#endif

class KLibrariesTest : public QObject
{
    Q_OBJECT

private:
    static QString addonFile() { return QCoreApplication::applicationDirPath() + QStringLiteral("/addons/tovisdk/" TOVI_SERVER_FILE); }

    /// A copy of the test add-on at dir/name, as somebody could leave it there.
    static bool plant(const QString &dir, const QString &name)
    {
        // mkpath also succeeds when the folder exists, but QFile::copy never overwrites: planting
        // the same name twice in one folder returns false.
        return QDir().mkpath(dir) && QFile::copy(addonFile(), QDir(dir).filePath(name));
    }

    QString m_startDir;
    QTemporaryDir m_workDir;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(addonFile()), qPrintable(addonFile()));
        QVERIFY(m_workDir.isValid());
        m_startDir = QDir::currentPath();
        // The working directory holds a library of each name the tests ask for.
        QVERIFY(plant(m_workDir.filePath(QStringLiteral("addons/tovisdk")), QStringLiteral(TOVI_SERVER_FILE)));
        QVERIFY(plant(m_workDir.filePath(QStringLiteral("addons/planted")), QStringLiteral(TOVI_PLANTED_FILE)));
        QVERIFY(QDir::setCurrent(m_workDir.path()));
    }

    // Runs before m_workDir is destroyed with the test object, so the process does not end up
    // standing in a removed folder.
    void cleanupTestCase() { QDir::setCurrent(m_startDir); }

    void relativeFolderIsTakenFromTheExecutablesFolder()
    {
        KLibraries *loader = KLibraries::getInstance();
        // The first argument fills the "%1" of the folder pattern: "./addons/%1" with "tovisdk"
        // becomes "./addons/tovisdk".
        QVERIFY(loader->loadPluginByDllName(QStringLiteral("tovisdk"), QStringLiteral("toviserver"), QStringLiteral("./addons/%1")));
        QLibrary *library = loader->item(QStringLiteral("toviserver"));
        QVERIFY(library);
        QVERIFY(library->isLoaded());
        // A file of the same name lies in the working directory, so a successful load proves
        // nothing by itself; the full path tells which of the two was taken.
        QCOMPARE(library->fileName(), addonFile());
        QVERIFY(library->resolve("request"));

        // Kept: a second load finds the same library.
        QVERIFY(loader->loadPluginByDllName(QStringLiteral("tovisdk"), QStringLiteral("toviserver"), QStringLiteral("./addons/%1")));
        QCOMPARE(loader->item(QStringLiteral("toviserver")), library);
    }

    void libraryInTheWorkingDirectoryIsNotLoaded_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addRow("dot slash") << QStringLiteral("./addons/%1");
        QTest::addRow("plain relative") << QStringLiteral("addons/planted");
        // With a work folder /tmp/abc this row is "../abc/addons/planted". Seen from the working
        // directory it leads back to the planted file; seen from the executable's folder it names
        // a sibling folder abc.
        QTest::addRow("climbing out") << QStringLiteral("../") + QDir(m_workDir.path()).dirName() + QStringLiteral("/addons/planted");
    }

    void libraryInTheWorkingDirectoryIsNotLoaded()
    {
        QFETCH(QString, folder);
        KLibraries *loader = KLibraries::getInstance();
        QVERIFY(!loader->loadPluginByDllName(QStringLiteral("planted"), QStringLiteral("planted"), folder));
        QVERIFY(!loader->item(QStringLiteral("planted")));
        QVERIFY(!loader->load(QStringLiteral("addons/planted/" TOVI_PLANTED_FILE), QStringLiteral("planted")));
        QVERIFY(!loader->item(QStringLiteral("planted")));
    }

    // The same file given by its absolute folder loads: it is only the working directory that is
    // not searched. It also shows the second file name tried, "<name>.so".
    void absoluteFolderIsTakenAsGiven()
    {
        KLibraries *loader = KLibraries::getInstance();
        const QString folder = m_workDir.filePath(QStringLiteral("addons/planted"));
        QVERIFY(loader->loadPluginByDllName(QStringLiteral("planted"), QStringLiteral("planted"), folder));
        QLibrary *library = loader->item(QStringLiteral("planted"));
        QVERIFY(library);
        QCOMPARE(library->fileName(), QDir(folder).filePath(QStringLiteral(TOVI_PLANTED_FILE)));
    }

    void missingLibraries_data()
    {
        QTest::addColumn<QString>("libName");
        QTest::addColumn<QString>("folder");
        QTest::addRow("no such library") << QStringLiteral("absent") << QStringLiteral("./addons/tovisdk");
        // The name must be one no earlier test has loaded. "toviserver" is still registered, so
        // item() would find it and the last check would fail.
        QTest::addRow("no such folder") << QStringLiteral("toviserver2") << QStringLiteral("./addons/nowhere");
        QTest::addRow("empty name") << QString() << QStringLiteral("./addons/tovisdk");
        QTest::addRow("empty folder") << QStringLiteral("absent") << QString();
    }

    void missingLibraries()
    {
        QFETCH(QString, libName);
        QFETCH(QString, folder);
        KLibraries *loader = KLibraries::getInstance();
        QVERIFY(!loader->loadPluginByDllName(QStringLiteral("tovisdk"), libName, folder));
        QVERIFY(!loader->item(libName));
    }

    void fileThatIsNoLibraryIsRefused()
    {
        const QString bogus = m_workDir.filePath(QStringLiteral(TOVI_BOGUS_FILE));
        QFile file(bogus);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a shared object");
        file.close();
        KLibraries *loader = KLibraries::getInstance();
        QVERIFY(!loader->load(bogus, QStringLiteral("bogus")));
        QVERIFY(!loader->item(QStringLiteral("bogus")));
    }

    void resolvePath()
    {
        const QString appDir = QCoreApplication::applicationDirPath();
        QCOMPARE(KLibraries::resolvePath(QStringLiteral("./addons/tovisdk")), appDir + QStringLiteral("/addons/tovisdk"));
        QCOMPARE(KLibraries::resolvePath(QStringLiteral("/opt/x/../y")), QStringLiteral("/opt/y"));
        QCOMPARE(KLibraries::resolvePath(QString()), QString());
#ifdef Q_OS_WIN
        QCOMPARE(KLibraries::libraryFileNames(QStringLiteral("toviserver")), QStringList({QStringLiteral("toviserver.dll")}));
#else
        QCOMPARE(KLibraries::libraryFileNames(QStringLiteral("toviserver")),
                 QStringList({QStringLiteral("libtoviserver.so"), QStringLiteral("toviserver.so")}));
#endif
    }
};

TOVI_TEST_MAIN(KLibrariesTest)

#include "klibrariestest.moc"
