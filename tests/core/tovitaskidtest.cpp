// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "tovitaskid.h"

#include "tovitestmain.h"

#include <QHostAddress>
#include <QMutex>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QThread>

#include <memory>
#include <vector>

#ifndef Q_OS_WIN
#include <sys/wait.h>
#include <unistd.h>
#endif

// Tests the identifiers from tovi::newTaskId: their three-part form, the machine part taken from a
// network address, and that they do not repeat across threads or across a fork. Each test draws
// its own identifiers and the tests share no state. The fork test sends the child's random parts
// back through a pipe and compares them with the parent's.
class ToviTaskIdTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void shape();
    void machinePartFromTheFirstIpv4Address();
    void uniqueAcrossThreads();
    void differentInAChildForkedWithoutExec();
};

void ToviTaskIdTest::shape()
{
    // The clock is read on both sides of the call, so the first part, in milliseconds, must lie
    // between the two readings, ends included.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const QString id = tovi::newTaskId();
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    // The middle part is either two octets with a dot or exactly six digits; the last is twelve
    // lowercase hexadecimal digits.
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^(\\d+)_(\\d{1,3}\\.\\d{1,3}|\\d{6})_([0-9a-f]{12})$")).match(id);
    QVERIFY2(m.hasMatch(), qPrintable(id));
    QVERIFY(m.captured(1).toLongLong() >= before && m.captured(1).toLongLong() <= after);
    QCOMPARE(m.captured(2), tovi::taskIdMachinePart());
}

void ToviTaskIdTest::machinePartFromTheFirstIpv4Address()
{
    QString expected;
    const QList<QHostAddress> addresses = QNetworkInterface::allAddresses();
    for (const QHostAddress &a : addresses) {
        if (a.isLoopback() || a.protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        const QStringList octets = a.toString().split(QLatin1Char('.'));
        expected = octets.at(2) + QLatin1Char('.') + octets.at(3);
        break;
    }
    // With no IPv4 address besides loopback there is no value to predict, only the six-digit form.
    if (expected.isEmpty())
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{6}$")).match(tovi::taskIdMachinePart()).hasMatch());
    else
        QCOMPARE(tovi::taskIdMachinePart(), expected);
    // The part must stay the same from call to call, which the pattern alone would not show for
    // the six digits.
    QCOMPARE(tovi::taskIdMachinePart(), tovi::taskIdMachinePart());
}

void ToviTaskIdTest::uniqueAcrossThreads()
{
    constexpr int kThreads = 4;
    constexpr int kIds = 500;
    QMutex mutex;
    QSet<QString> ids;
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back(QThread::create([&] {
            QStringList mine;
            for (int i = 0; i < kIds; ++i)
                mine.append(tovi::newTaskId());
            // The lock is taken only after all identifiers are drawn, so the threads do not wait
            // for each other while generating.
            QMutexLocker locker(&mutex);
            for (const QString &id : qAsConst(mine))
                ids.insert(id);
        }));
        threads.back()->start();
    }
    for (auto &thread : threads)
        QVERIFY(thread->wait(10000));
    // A set drops duplicates, so one repeated identifier among the 2000 makes the size fall short.
    QCOMPARE(ids.size(), kThreads * kIds);
}

namespace {
QString randomPart(const QString &id)
{
    // Takes everything from the third field on: 1700000000000_1.20_0123456789ab gives
    // 0123456789ab. Time and machine part are left out because they could differ or agree whatever
    // the random part does.
    return id.section(QLatin1Char('_'), 2);
}
} // namespace

// A child forked without exec goes on from a copy of its parent's memory: its identifiers must
// still be its own, from the first one on.
void ToviTaskIdTest::differentInAChildForkedWithoutExec()
{
#ifdef Q_OS_WIN
    QSKIP("POSIX only: fork without exec");
#else
    constexpr int kIds = 4;
    // The parent has drawn before the fork, as a host has.
    QVERIFY(!tovi::newTaskId().isEmpty());
    int fds[2];
    QCOMPARE(::pipe(fds), 0);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    // The child must leave through _exit: returning would run the rest of the test program a
    // second time.
    if (child == 0) {
        QByteArray parts;
        for (int i = 0; i < kIds; ++i)
            parts += randomPart(tovi::newTaskId()).toLatin1() + '\n';
        // Four parts of twelve digits and a newline make 52 bytes, which fit in the pipe, so the
        // child can finish before the parent reads.
        const bool written = ::write(fds[1], parts.constData(), size_t(parts.size())) == parts.size();
        ::_exit(written ? 0 : 1);
    }
    ::close(fds[1]);
    QSet<QString> parent;
    for (int i = 0; i < kIds; ++i)
        parent.insert(randomPart(tovi::newTaskId()));
    QByteArray fromChild;
    char buffer[256];
    // read returns 0 only once every write end is closed, so the parent closes its own first; the
    // child's closes as it exits.
    for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        fromChild.append(buffer, int(got));
    ::close(fds[0]);
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const QStringList childParts = QString::fromLatin1(fromChild).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(childParts.size(), kIds);
    for (const QString &part : childParts)
        QVERIFY2(!parent.contains(part), qPrintable(part));
#endif
}

TOVI_TEST_MAIN(ToviTaskIdTest)
#include "tovitaskidtest.moc"
