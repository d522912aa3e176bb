// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_TESTS_CHANNELTESTUTIL_H
#define TOVI_TESTS_CHANNELTESTUTIL_H

#include <toviclient/tovitypes.h>

#include <QCoreApplication>
#include <QList>
#include <QMetaObject>
#include <QTest>
#include <QTimer>

#include <memory>

// Fixtures for the channels that name their own request slots (message history, instruction
// centre): they are driven here without a client manager in between.
namespace channeltest {

struct SentRequest {
    QString taskId;
    tovi::ToviIpcArg arg;
};

/// A channel whose way out to the client manager is replaced by a record of what it sends. The
/// record is shared so that it outlives a channel destroyed by the test.
template <class Channel> class RecordingChannel : public Channel
{
public:
    explicit RecordingChannel(std::shared_ptr<QList<SentRequest>> record = std::make_shared<QList<SentRequest>>())
        : sent(std::move(record))
    {
    }
    std::shared_ptr<QList<SentRequest>> sent;

protected:
    void sendRequest(const QString &taskId, const tovi::ToviIpcArg &arg) override { sent->append(SentRequest{taskId, arg}); }
};

/// A result as the client manager hands it on: normalised, "msg_finished" "true" when final.
inline tovi::ToviIpcResult result(const QString &errorCode, bool finished, const QString &data = QString())
{
    tovi::ToviIpcResult r;
    r.state = 0;
    r.resultMap.insert(QStringLiteral("error_code"), errorCode);
    r.resultMap.insert(QStringLiteral("error_message"), errorCode.isEmpty() ? QString() : QStringLiteral("failed"));
    r.resultMap.insert(QStringLiteral("data"), data);
    if (finished)
        r.resultMap.insert(QStringLiteral("msg_finished"), QStringLiteral("true"));
    return r;
}

/// What the client manager does with each result: invokes the channel's slot by name.
inline void respond(QObject *channel, const QString &taskId, const tovi::ToviIpcResult &r)
{
    QVERIFY(QMetaObject::invokeMethod(channel, "onCopilotResponse", Qt::DirectConnection, Q_ARG(QString, taskId),
                                      Q_ARG(tovi::ToviIpcResult, r)));
}

/// Runs the queued invocations (request slots, deliveries) that are waiting.
inline void flush()
{
    QCoreApplication::sendPostedEvents();
}

/// Fires an armed retry timer now instead of waiting seconds for it.
inline void fire(QTimer *timer)
{
    timer->stop();
    QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection);
}

} // namespace channeltest

#endif
