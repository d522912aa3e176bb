// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// A host that calls before making its application object: there is no event loop to deliver
// results on, so every call is refused at once and the log says why.

#include <toviclient/toviclient.h>

#include "logcapture.h"
#include "resultcollector.h"

#include <QCoreApplication>
#include <QTest>

class ToviNoApplicationTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void callsAreRefused();
};

void ToviNoApplicationTest::callsAreRefused()
{
    QVERIFY(!QCoreApplication::instance());
    ResultCollector receiver;
    LogCapture log;

    tovi::ICopilotRequestNotify *requests = CreateCopilotRequestChannel();
    const tovi::ToviIpcArg arg{QStringLiteral("chat"), {}};
    QCOMPARE(requests->asyncCall(QStringLiteral("copilotIpcCall"), Q_ARG(tovi::ToviIpcArg, arg), &receiver, QStringLiteral("onResult")),
             QString());
    verifyOneCallRefusal(log, QStringLiteral("ToviClientMgr::asyncCall"), QStringLiteral("no application object"));
    if (QTest::currentTestFailed())
        return;

    log.clear();
    tovi::ICopilotNotify *history = CreateCopilotMsgHistoryChannel();
    const QVariantMap args{{QStringLiteral("data"), QStringLiteral("{}")}};
    QCOMPARE(history->asyncCall(QStringLiteral("getSessMsgHistory"), Q_ARG(QVariantMap, args), &receiver, QStringLiteral("onResult")),
             QString());
    verifyOneCallRefusal(log, QStringLiteral("ToviMsgHistoryNotify::asyncCall"), QStringLiteral("no application object"));

    DestroyCopilotChannel(history);
    DestroyCopilotChannel(requests);
    QCOMPARE(receiver.count(), 0);
}

QTEST_APPLESS_MAIN(ToviNoApplicationTest)
#include "tovinoapplicationtest.moc"
