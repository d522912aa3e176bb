#include "tovitaskid.h"

#include <QDateTime>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QRandomGenerator64>
#include <QUuid>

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
    const QString uuid = QUuid::createUuid().toString(QUuid::Id128).left(12);
    return QString::number(QDateTime::currentMSecsSinceEpoch()) + QLatin1Char('_') + taskIdMachinePart() + QLatin1Char('_') + uuid;
}

} // namespace tovi
