// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "tovitaskid.h"

#include <QDateTime>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QRandomGenerator64>
#include <QStringBuilder>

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
} // namespace

QString taskIdMachinePart()
{
    static const QString part = computeMachinePart();
    return part;
}

QString newTaskId()
{
    // The first twelve hexadecimal digits of a random UUID are 48 random bits, drawn here from
    // the securely seeded global generator: a UUID asks the system's source for 128 bits in every
    // call, which on some machines costs a microsecond.
    // Assembled in one allocation: every call makes one.
    const quint64 bits = QRandomGenerator64::global()->generate() & Q_UINT64_C(0xffffffffffff);
    return QString::number(QDateTime::currentMSecsSinceEpoch()) % QLatin1Char('_') % taskIdMachinePart() % QLatin1Char('_') %
        QString::number(bits, 16).rightJustified(12, QLatin1Char('0'));
}

QString taskIdOrNew(const QString &given)
{
    return given.isEmpty() ? newTaskId() : given;
}

} // namespace tovi
