// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// Where the endpoint lives when the session has no runtime folder: a private per-user folder in
// the shared temporary directory, never the shared directory itself.

#include <lumolite/kipcendpoint.h>

#include "logcapture.h"
#include "tovitestmain.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

/// A temporary directory in place of the shared one, and no runtime folder, while it lives.
class SharedTempFixture
{
public:
    // m_dir is declared first and so is created while TMPDIR still has its old value, which puts
    // it in the real temporary directory. Both old values are saved by the initialisers before the
    // body changes the environment.
    SharedTempFixture()
        : m_oldTmp(qgetenv("TMPDIR"))
        , m_oldRuntime(qgetenv("XDG_RUNTIME_DIR"))
    {
        qputenv("TMPDIR", QFile::encodeName(m_dir.path()));
        qunsetenv("XDG_RUNTIME_DIR");
    }
    ~SharedTempFixture()
    {
        // The environment is put back before the members are destroyed, so TMPDIR no longer points
        // to the folder when m_dir removes it.
        qputenv("TMPDIR", m_oldTmp);
        qputenv("XDG_RUNTIME_DIR", m_oldRuntime);
    }
    QString tmp() const { return m_dir.path(); }
    // The expected folder, worked out apart from KIpcEndpoint: for effective user 1000 it is
    // tovi-1000 inside the replaced temporary directory.
    QString privateDir() const { return m_dir.filePath(QStringLiteral("tovi-%1").arg(uint(::geteuid()))); }

private:
    QTemporaryDir m_dir;
    QByteArray m_oldTmp;
    QByteArray m_oldRuntime;
};

// Uses lstat so that a symbolic link is examined itself and not its target. The mask keeps the
// permission bits with setuid, setgid and sticky, so a stray special bit also breaks a comparison
// with 0700. On failure it returns a value that no masked mode can equal.
uint modeOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? uint(st.st_mode & 07777) : 0xffffffffu;
}

} // namespace

// These tests change TMPDIR and XDG_RUNTIME_DIR, which belong to the whole process, so the old
// values are saved and put back around each use.
class KIpcEndpointTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void runtimeFolderWhenSet();
    void privateFolderWithoutRuntimeFolder();
    void unsafePrivateFolderIsRefused_data();
    void unsafePrivateFolderIsRefused();
};

void KIpcEndpointTest::runtimeFolderWhenSet()
{
    QTemporaryDir runtime;
    const QByteArray old = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    // A bare name is placed inside the runtime folder, whereas the absolute path further down
    // comes back unchanged.
    QCOMPARE(KIpcEndpoint::socketPath(QStringLiteral("_TOVI_SERVER_IPC_")), runtime.filePath(QStringLiteral("_TOVI_SERVER_IPC_")));
    QVERIFY(KIpcEndpoint::preparePrivateDirectory(QStringLiteral("_TOVI_SERVER_IPC_")));
    QCOMPARE(KIpcEndpoint::socketPath(QStringLiteral("/some/where/sock")), QStringLiteral("/some/where/sock"));
    qputenv("XDG_RUNTIME_DIR", old);
}

// The folder is created by the server side, mode 0700, and the client resolves to it; the shared
// temporary directory itself never holds the endpoint.
void KIpcEndpointTest::privateFolderWithoutRuntimeFolder()
{
    SharedTempFixture fixture;
    const QString expected = fixture.privateDir() + QStringLiteral("/_TOVI_SERVER_IPC_");
    QCOMPARE(KIpcEndpoint::privateDirectory(), fixture.privateDir());
    QCOMPARE(KIpcEndpoint::socketPath(QStringLiteral("_TOVI_SERVER_IPC_")), expected);
    QVERIFY(!QFileInfo::exists(fixture.privateDir())); // resolving creates nothing
    // Asking for a server while the folder does not exist yet is answered with a plain no.
    QVERIFY(!KIpcEndpoint::isServerListening(QStringLiteral("_TOVI_SERVER_IPC_")));

    QString why;
    QVERIFY2(KIpcEndpoint::preparePrivateDirectory(QStringLiteral("_TOVI_SERVER_IPC_"), &why), qPrintable(why));
    QVERIFY(QFileInfo(fixture.privateDir()).isDir());
    QCOMPARE(modeOf(fixture.privateDir()), 0700u);
    // The path is the same before and after the folder is made, so a client that resolved it early
    // and the server agree.
    QCOMPARE(KIpcEndpoint::socketPath(QStringLiteral("_TOVI_SERVER_IPC_")), expected);
    // A second server start finds it in place.
    QVERIFY(KIpcEndpoint::preparePrivateDirectory(QStringLiteral("_TOVI_SERVER_IPC_")));
}

// Each kind tells the test how to spoil the folder, and reason is the fragment the refusal must
// contain. The number 65534 has to match the owner that the test gives the folder with chown.
void KIpcEndpointTest::unsafePrivateFolderIsRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::addRow("open to others") << QStringLiteral("mode0755") << QStringLiteral("open to other users");
    QTest::addRow("open to the group") << QStringLiteral("mode0770") << QStringLiteral("open to other users");
    QTest::addRow("a symlink to a private folder") << QStringLiteral("symlink") << QStringLiteral("symbolic link");
    QTest::addRow("a plain file") << QStringLiteral("file") << QStringLiteral("not a directory");
    QTest::addRow("another user's") << QStringLiteral("foreign") << QStringLiteral("belongs to user 65534");
}

// Somebody made the folder first, or made it wrong: the endpoint is refused on both sides, with one
// warning naming the folder, and nothing is created in it.
void KIpcEndpointTest::unsafePrivateFolderIsRefused()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    SharedTempFixture fixture;
    const QByteArray dir = QFile::encodeName(fixture.privateDir());
    if (kind == QLatin1String("symlink")) {
        const QString target = fixture.tmp() + QStringLiteral("/elsewhere");
        // The target is private and owned by the current user, so the link itself is the only
        // ground for refusal.
        QVERIFY(::mkdir(QFile::encodeName(target).constData(), 0700) == 0);
        QVERIFY(::symlink(QFile::encodeName(target).constData(), dir.constData()) == 0);
    } else if (kind == QLatin1String("file")) {
        QFile f(fixture.privateDir());
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else {
        QVERIFY(::mkdir(dir.constData(), 0700) == 0);
        // The wider mode is set with chmod because mkdir applies the umask: with a umask of 077,
        // asking mkdir for 0755 would leave 0700 and nothing to refuse.
        if (kind == QLatin1String("mode0755"))
            QVERIFY(::chmod(dir.constData(), 0755) == 0);
        if (kind == QLatin1String("mode0770"))
            QVERIFY(::chmod(dir.constData(), 0770) == 0);
        if (kind == QLatin1String("foreign")) {
            if (::geteuid() != 0)
                QSKIP("handing a folder to another user needs root");
            // The mode stays 0700, so ownership is the only thing wrong in this row.
            QVERIFY(::chown(dir.constData(), 65534, 65534) == 0);
        }
    }

    // Capture starts after the set-up and covers the checks of both sides that follow.
    LogCapture log;
    QVERIFY(KIpcEndpoint::privateDirectoryProblem(fixture.privateDir()).contains(reason));
    // An empty path is how a refusal reaches a caller that only resolves the name.
    QCOMPARE(KIpcEndpoint::socketPath(QStringLiteral("_TOVI_SERVER_IPC_")), QString());
    QVERIFY(!KIpcEndpoint::isServerListening(QStringLiteral("_TOVI_SERVER_IPC_")));
    QString why;
    QVERIFY(!KIpcEndpoint::preparePrivateDirectory(QStringLiteral("_TOVI_SERVER_IPC_"), &why));
    QVERIFY2(why.contains(reason), qPrintable(why));
    // The folder has been checked through several calls by now, yet the warning may appear only
    // once.
    QCOMPARE(log.count(QStringLiteral("refusing the endpoint folder ") + fixture.privateDir()), 1);
    QVERIFY(log.lines().constFirst().text.contains(reason));
    // A plain file has no entries to list. QDir::System is needed because QDir otherwise leaves
    // sockets out of the listing, and a socket is just what must not be there. For the symlink row
    // the listing shows the target folder.
    if (kind != QLatin1String("file"))
        QVERIFY(QDir(fixture.privateDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).isEmpty());
}

TOVI_TEST_MAIN(KIpcEndpointTest)
#include "kipcendpointtest.moc"
