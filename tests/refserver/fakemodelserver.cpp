// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "fakemodelserver.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

QByteArray FakeModelServer::streamHead()
{
    return QByteArrayLiteral("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n");
}

QByteArray FakeModelServer::response(int status, const QByteArray &contentType, const QByteArray &body)
{
    return "HTTP/1.1 " + QByteArray::number(status) + " Whatever\r\nContent-Type: " + contentType +
        "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

QByteArray FakeModelServer::deltaEvent(const QString &text)
{
    const QJsonObject choice{{QStringLiteral("index"), 0},
                             {QStringLiteral("delta"), QJsonObject{{QStringLiteral("content"), text}}},
                             {QStringLiteral("finish_reason"), QJsonValue::Null}};
    const QJsonObject event{{QStringLiteral("object"), QStringLiteral("chat.completion.chunk")},
                            {QStringLiteral("choices"), QJsonArray{choice}}};
    return "data: " + QJsonDocument(event).toJson(QJsonDocument::Compact) + "\n\n";
}

QByteArray FakeModelServer::finishEvent(const QString &reason)
{
    const QJsonObject choice{
        {QStringLiteral("index"), 0}, {QStringLiteral("delta"), QJsonObject()}, {QStringLiteral("finish_reason"), reason}};
    return "data: " + QJsonDocument(QJsonObject{{QStringLiteral("choices"), QJsonArray{choice}}}).toJson(QJsonDocument::Compact) + "\n\n";
}

QList<FakeModelServer::Step> FakeModelServer::answer(const QStringList &pieces)
{
    QList<Step> steps{send(streamHead())};
    for (const QString &piece : pieces)
        steps << send(deltaEvent(piece));
    steps << send(finishEvent(QStringLiteral("stop")) + "data: [DONE]\n\n") << close();
    return steps;
}

FakeModelServer::FakeModelServer(QObject *parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &FakeModelServer::onConnection);
}

bool FakeModelServer::listen()
{
    return m_server.listen(QHostAddress::LocalHost);
}

QUrl FakeModelServer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/v1").arg(m_server.serverPort()));
}

void FakeModelServer::onConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        auto *buffer = new QByteArray;
        connect(socket, &QObject::destroyed, this, [buffer] { delete buffer; });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            *buffer += socket->readAll();
            const int end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray head = buffer->left(end);
            int length = 0;
            for (const QByteArray &line : head.split('\n')) {
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toInt();
            }
            if (buffer->size() < end + 4 + length)
                return;
            requests.append(Received{head, buffer->mid(end + 4, length)});
            buffer->clear();
            Q_EMIT requestReceived();
            play(socket, script);
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // Closed by the client before the script closed it.
            if (!socket->property("closedByScript").toBool()) {
                ++clientsGone;
                Q_EMIT clientClosed();
            }
            socket->deleteLater();
        });
    }
}

void FakeModelServer::play(QTcpSocket *socket, QList<Step> steps)
{
    QPointer<QTcpSocket> guard(socket);
    while (!steps.isEmpty() && guard && socket->state() == QAbstractSocket::ConnectedState) {
        const Step step = steps.takeFirst();
        switch (step.kind) {
        case Step::Send:
            socket->write(step.bytes);
            socket->flush();
            break;
        case Step::Wait:
            QTimer::singleShot(step.ms, this, [this, guard, steps] {
                if (guard)
                    play(guard, steps);
            });
            return;
        case Step::Close:
            socket->setProperty("closedByScript", true);
            socket->disconnectFromHost();
            return;
        }
    }
}
