// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "tovitaskid.h"

#include <QDateTime>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QRandomGenerator64>
#include <QStringBuilder>

#include <atomic>

#ifdef Q_OS_UNIX
#include <pthread.h>
#endif

namespace tovi {

namespace {
QString computeMachinePart()
{
    const QList<QHostAddress> addresses = QNetworkInterface::allAddresses();
    for (const QHostAddress &address : addresses) {
        if (address.isLoopback() || address.protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        const quint32 ip = address.toIPv4Address();
        return QString::number((ip >> 8) & 0xff) + QLatin1Char('.') + QString::number(ip & 0xff);
    }
    return QStringLiteral("%1").arg(QRandomGenerator64::global()->bounded(1000000), 6, 10, QLatin1Char('0'));
}

/// Counts the forks of this process, in the child (a child made without exec copies every
/// generator's state, and would repeat its parent's identifiers).
std::atomic<quint32> s_forks{0};

#ifdef Q_OS_UNIX
void countFork()
{
    s_forks.fetch_add(1, std::memory_order_relaxed);
}
#endif

/// Each thread draws from a generator of its own, seeded from the system's source when the
/// thread first needs one and again in a child of a fork: no lock between threads, and no system
/// call for each identifier.
class RandomBits
{
public:
    quint64 next()
    {
        const quint32 forks = s_forks.load(std::memory_order_relaxed);
        if (!m_seeded || forks != m_forks) {
            quint32 words[8];
            QRandomGenerator::system()->fillRange(words);
            m_generator = QRandomGenerator64(words, words + 8);
            m_forks = forks;
            m_seeded = true;
        }
        return m_generator.generate();
    }

private:
    QRandomGenerator64 m_generator;
    quint32 m_forks = 0;
    bool m_seeded = false;
};

quint64 randomBits()
{
#ifdef Q_OS_UNIX
    static const bool forksCounted = (pthread_atfork(nullptr, nullptr, countFork), true);
    Q_UNUSED(forksCounted)
#endif
    thread_local RandomBits bits;
    return bits.next();
}
} // namespace

QString taskIdMachinePart()
{
    static const QString part = computeMachinePart();
    return part;
}

QString newTaskId()
{
    // The first twelve hexadecimal digits of a random UUID are 48 random bits, drawn here from a
    // generator seeded from the system's source: a UUID asks that source for 128 bits in every
    // call, which on some machines costs a microsecond.
    // Assembled in one allocation: every call makes one.
    const quint64 bits = randomBits() & Q_UINT64_C(0xffffffffffff);
    return QString::number(QDateTime::currentMSecsSinceEpoch()) % QLatin1Char('_') % taskIdMachinePart() % QLatin1Char('_') %
        QString::number(bits, 16).rightJustified(12, QLatin1Char('0'));
}

QString taskIdOrNew(const QString &given)
{
    return given.isEmpty() ? newTaskId() : given;
}

} // namespace tovi
