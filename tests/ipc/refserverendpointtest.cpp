// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// What tovi-reference-server does with what it finds at its endpoint: it replaces only a dead
// socket, never a user's file, and without a runtime folder it listens in a private folder.

#include <lumolite/kipcendpoint.h>

#include "refserverprocess.h"
#include "tovitestmain.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {
// A failed open gives a marker text instead of an empty array, so a missing or unreadable file
// can't pass for an empty one. The open follows symlinks, so a link yields its target's content.
QByteArray contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

const QString kNoRuntimeDir = QStringLiteral("/nonexistent/runtime-dir");
} // namespace

class RefServerEndpointTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void nonSocketAtTheEndpointIsLeftAlone_data();
    void nonSocketAtTheEndpointIsLeftAlone();
    void listensInAPrivateFolderWithoutRuntimeFolder();
    void unsafePrivateFolderIsRefused();
};

// Each kind is matched by name in the test body, where the last branch makes a folder. A new kind
// needs its own branch there, or it silently runs as a second folder case.
void RefServerEndpointTest::nonSocketAtTheEndpointIsLeftAlone_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addRow("a regular file") << QStringLiteral("file");
    QTest::addRow("a symlink to a user's file") << QStringLiteral("symlink");
    QTest::addRow("a dangling symlink") << QStringLiteral("dangling");
    QTest::addRow("a folder") << QStringLiteral("folder");
}

void RefServerEndpointTest::nonSocketAtTheEndpointIsLeftAlone()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString endpoint = dir.filePath(QStringLiteral("notes.txt"));
    const QString target = dir.filePath(QStringLiteral("thesis.txt"));
    {
        // The inner scope closes the file, which flushes QFile's buffer. Without that, the copy
        // below could pick up an empty file.
        QFile f(target);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("two years of work\n");
    }
    if (kind == QLatin1String("file"))
        QVERIFY(QFile::copy(target, endpoint));
    else if (kind == QLatin1String("symlink"))
        QVERIFY(QFile::link(target, endpoint));
    else if (kind == QLatin1String("dangling"))
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("gone")), endpoint));
    else
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("notes.txt")));

    QByteArray out;
    QCOMPARE(RefServerProcess::runOnce({QStringLiteral("--name"), endpoint}, dir.path(), &out), 1);
    QVERIFY2(out.contains("not a socket; leaving it alone"), out.constData());
    QVERIFY2(out.contains(QFile::encodeName(endpoint)), out.constData());
    // isSymLink() looks at the entry itself, while isDir() follows links. A link replaced by a
    // socket or a plain file therefore fails the next check.
    QFileInfo after(endpoint);
    QCOMPARE(after.isSymLink(), kind == QLatin1String("symlink") || kind == QLatin1String("dangling"));
    // The dangling link is left out because there is nothing behind it to read; contentOf() would
    // return its marker.
    if (kind == QLatin1String("folder"))
        QVERIFY(after.isDir());
    else if (kind != QLatin1String("dangling"))
        QCOMPARE(contentOf(endpoint), QByteArray("two years of work\n"));
    // Checked for every kind: a write that went through the symlink would show up here even with
    // the link still in place.
    QCOMPARE(contentOf(target), QByteArray("two years of work\n"));
}

// No runtime folder: the server makes tovi-<uid> (0700) in the temporary directory and listens
// there, and the library finds it there.
void RefServerEndpointTest::listensInAPrivateFolderWithoutRuntimeFolder()
{
    QTemporaryDir tmp;
    const QString privateDir = tmp.filePath(QStringLiteral("tovi-%1").arg(uint(::geteuid())));
    QProcess server;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    env.insert(QStringLiteral("TMPDIR"), tmp.path());
    server.setProcessEnvironment(env);
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(RefServerProcess::program(), {QStringLiteral("--exit-with-parent")});
    QByteArray out;
    // The condition is evaluated repeatedly, so each pass appends only the newly arrived output. A
    // server that exits early also ends the wait, and the next check then fails with its output as
    // the message.
    QTRY_VERIFY_WITH_TIMEOUT((out += server.readAll()).contains("listening on") || server.state() == QProcess::NotRunning, 10000);
    QVERIFY2(out.contains("listening on " + QFile::encodeName(privateDir) + "/_TOVI_SERVER_IPC_"), out.constData());
    struct stat st;
    // lstat() doesn't follow links, so the mode is that of the entry itself. The mask drops the
    // file type bits but keeps setuid, setgid and sticky: 040700 becomes 0700, while 041700 would
    // fail.
    QCOMPARE(::lstat(QFile::encodeName(privateDir).constData(), &st), 0);
    QCOMPARE(uint(st.st_mode & 07777), 0700u);
    QVERIFY(!QFileInfo::exists(tmp.filePath(QStringLiteral("_TOVI_SERVER_IPC_"))));

    // The server got its own environment above, but the library runs inside this process, so the
    // same two variables have to change here before it is asked for the path.
    const QByteArray oldTmp = qgetenv("TMPDIR");
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    qunsetenv("XDG_RUNTIME_DIR");
    QCOMPARE(KIpcEndpoint::socketPath(QStringLiteral("_TOVI_SERVER_IPC_")), privateDir + QStringLiteral("/_TOVI_SERVER_IPC_"));
    // Needs the server still running, hence the kill only at the end.
    QVERIFY(KIpcEndpoint::isServerListening(QStringLiteral("_TOVI_SERVER_IPC_")));
    qputenv("TMPDIR", oldTmp);
    qputenv("XDG_RUNTIME_DIR", oldRuntime);
    server.kill();
    server.waitForFinished(5000);
}

void RefServerEndpointTest::unsafePrivateFolderIsRefused()
{
    QTemporaryDir tmp;
    const QString privateDir = tmp.filePath(QStringLiteral("tovi-%1").arg(uint(::geteuid())));
    QVERIFY(::mkdir(QFile::encodeName(privateDir).constData(), 0777) == 0);
    // mkdir() applies the umask, so 0777 under a umask of 022 ends up as 0755. chmod() ignores it
    // and makes the folder really writable by others.
    QVERIFY(::chmod(QFile::encodeName(privateDir).constData(), 0777) == 0);
    const QByteArray oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    QByteArray out;
    const int code = RefServerProcess::runOnce({}, kNoRuntimeDir, &out);
    // Restored ahead of the checks, since a failing QCOMPARE or QVERIFY returns from the function
    // at once.
    qputenv("TMPDIR", oldTmp);
    QCOMPARE(code, 1);
    QVERIFY2(out.contains("no safe folder for the endpoint"), out.constData());
    QVERIFY2(out.contains("open to other users"), out.constData());
    // QDir::System makes the listing include sockets; without it a socket left in the refused
    // folder would go unnoticed.
    QVERIFY(QDir(privateDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).isEmpty());
}

TOVI_TEST_MAIN(RefServerEndpointTest)
#include "refserverendpointtest.moc"
