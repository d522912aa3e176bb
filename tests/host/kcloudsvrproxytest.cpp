// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// The host's start of the assistant server: a program that cannot be started is named in a
// warning, once for as long as the cause stays the same.

#include <lumolite/kcloudsvrproxy.h>

#include "logcapture.h"
#include "tovitestmain.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

// Points KCloudSvrProxy at programs that are missing, not runnable or runnable, asks it to start
// them and counts the warnings in the captured log. The data-driven slot tries one cause twice on
// the same proxy, and the last slot puts a working start between two failures. The programs are
// small files written into one temporary folder, which is removed with the test object.
class KCloudSvrProxyTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void programThatCannotStartIsNamedOnce_data();
    void programThatCannotStartIsNamedOnce();
    void causeIsNamedAgainAfterAStartThatWorked();

private:
    // Returns the full path of the new file, or an empty string if it could not be opened or was
    // not written whole.
    QString writeProgram(const QString &name, const QByteArray &content, QFile::Permissions permissions);

    QTemporaryDir m_dir;
};

void KCloudSvrProxyTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

QString KCloudSvrProxyTest::writeProgram(const QString &name, const QByteArray &content, QFile::Permissions permissions)
{
    QFile file(m_dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return QString();
    // Closing flushes the content, and it has to come before any start: Linux refuses to execute a
    // file that is still open for writing.
    file.close();
    file.setPermissions(permissions);
    return file.fileName();
}

void KCloudSvrProxyTest::programThatCannotStartIsNamedOnce_data()
{
    const QFile::Permissions readable = QFile::ReadOwner | QFile::WriteOwner;
    const QFile::Permissions executable = readable | QFile::ExeOwner;
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("warning");
    const QString missing = m_dir.filePath(QStringLiteral("no-such-server"));
    QTest::addRow("missing") << missing << QStringLiteral("the assistant server program %1 does not exist").arg(missing);
    const QString plain = writeProgram(QStringLiteral("plain-file"), "#!/bin/sh\n", readable);
    QTest::addRow("not executable") << plain << QStringLiteral("the assistant server program %1 is not executable").arg(plain);
    const QString folder = m_dir.filePath(QStringLiteral("a-folder"));
    QDir().mkpath(folder);
    // Folders usually carry execute bits on Unix, so the mode alone would not give this warning.
    QTest::addRow("a folder") << folder << QStringLiteral("the assistant server program %1 is not executable").arg(folder);
    // Executable by its mode (by its name, on Windows), but no program the system can run.
#ifdef Q_OS_WIN
    const QString junk = writeProgram(QStringLiteral("junk.exe"), QByteArray(64, '\x01'), executable);
#else
    // The bytes form neither a script line nor an executable header, so the failure comes only
    // when the system tries to run the file.
    const QString junk = writeProgram(QStringLiteral("junk"), QByteArray(64, '\x01'), executable);
#endif
    // The text stops after the colon because the system's own reason follows and varies.
    QTest::addRow("exec fails") << junk << QStringLiteral("could not start the assistant server program %1: ").arg(junk);
}

void KCloudSvrProxyTest::programThatCannotStartIsNamedOnce()
{
    QFETCH(QString, program);
    QFETCH(QString, warning);
    LogCapture log;
    KCloudSvrProxy proxy;
    proxy.setServerProgram(program);
    proxy.startCirroProcess(QString(), false);
    proxy.startCirroProcess(QString(), false);
    QCOMPARE(log.count(warning), 1);
    // Counting by the bare prefix shows that the two starts left no warning with other wording
    // either.
    QCOMPARE(log.count(QStringLiteral("KCloudSvrProxy: ")), 1);
    // first() needs a non-empty list, which the counts above have established.
    QCOMPARE(log.lines().first().category, QStringLiteral("lumolite"));
    QCOMPARE(log.lines().first().type, QtWarningMsg);
}

void KCloudSvrProxyTest::causeIsNamedAgainAfterAStartThatWorked()
{
#ifdef Q_OS_WIN
    QSKIP("POSIX only: the server that starts and ends at once is a shell script");
#endif
    const QString missing = m_dir.filePath(QStringLiteral("gone-server"));
    // The shell has to read the script as well as execute it, so both permissions are set.
    const QString server = writeProgram(QStringLiteral("quick-server"), "#!/bin/sh\nexit 0\n", QFile::ReadOwner | QFile::ExeOwner);
    QVERIFY(!server.isEmpty());
    LogCapture log;
    KCloudSvrProxy proxy;
    proxy.setServerProgram(missing);
    proxy.startCirroProcess(QString(), false);
    proxy.setServerProgram(server);
    proxy.startCirroProcess(QString(), false);
    // Still one: the working start adds no warning of its own.
    QCOMPARE(log.count(QStringLiteral("KCloudSvrProxy: ")), 1);
    proxy.setServerProgram(missing);
    proxy.startCirroProcess(QString(), false);
    // The count goes 1, 1, 2 over the three starts. Without the working start in between, the last
    // one would stay silent, as a repeated cause does.
    QCOMPARE(log.count(QStringLiteral("the assistant server program %1 does not exist").arg(missing)), 2);
}

TOVI_TEST_MAIN(KCloudSvrProxyTest)
#include "kcloudsvrproxytest.moc"
