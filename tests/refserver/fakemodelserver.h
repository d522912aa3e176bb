// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_TESTS_REFSERVER_FAKEMODELSERVER_H
#define TOVI_TESTS_REFSERVER_FAKEMODELSERVER_H

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

/// A model server of the chat-completions API on a loopback port, for tests: it reads each
/// request (headers and body) and plays a script in answer, write by write, so that a test
/// decides how the bytes arrive: split across reads, slow, cut off, never.
class FakeModelServer : public QObject
{
    Q_OBJECT
public:
    struct Step {
        enum Kind { Send, Wait, Close } kind = Send;
        QByteArray bytes;
        int ms = 0;
    };
    static Step send(const QByteArray &bytes) { return Step{Step::Send, bytes, 0}; }
    static Step wait(int ms) { return Step{Step::Wait, {}, ms}; }
    static Step close() { return Step{Step::Close, {}, 0}; }

    /// The head of a streamed answer (the body runs until the connection closes).
    static QByteArray streamHead();
    /// A response with this status and body, whole.
    static QByteArray response(int status, const QByteArray &contentType, const QByteArray &body);
    /// One event carrying a piece of the answer, and one carrying its end.
    static QByteArray deltaEvent(const QString &text);
    static QByteArray finishEvent(const QString &reason);
    /// The steps of a whole streamed answer of these pieces: a finish and [DONE], then a close.
    static QList<Step> answer(const QStringList &pieces);

    explicit FakeModelServer(QObject *parent = nullptr);
    bool listen();
    /// http://127.0.0.1:PORT/v1
    QUrl baseUrl() const;

    /// The script every request gets (the last one set).
    QList<Step> script;

    struct Received {
        QByteArray head;
        QByteArray body;
    };
    QList<Received> requests;
    /// Connections that the client closed before the script closed them.
    int clientsGone = 0;

Q_SIGNALS:
    void requestReceived();
    void clientClosed();

private:
    void onConnection();
    void play(QTcpSocket *socket, QList<Step> steps);

    QTcpServer m_server;
};

Q_DECLARE_METATYPE(FakeModelServer::Step)
Q_DECLARE_METATYPE(QList<FakeModelServer::Step>)

#endif
