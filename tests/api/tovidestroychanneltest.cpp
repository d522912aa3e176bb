// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// DestroyCopilotChannel deletes only the channels the Create functions handed out and that live:
// anything else is warned about and left alone.

#include <toviclient/toviclient.h>

#include "logcapture.h"
#include "tovirequestnotify.h"
#include "tovitestmain.h"

#include <QTest>

#include <functional>

using CreateFunc = std::function<tovi::ICopilotNotify *()>;
Q_DECLARE_METATYPE(CreateFunc)

class ToviDestroyChannelTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void destroyedTwice_data();
    void destroyedTwice();
    void neverCreatedIsLeftAlone();
    void nullDoesNothing();
};

void ToviDestroyChannelTest::destroyedTwice_data()
{
    QTest::addColumn<CreateFunc>("create");
    QTest::addRow("request") << CreateFunc([] { return static_cast<tovi::ICopilotNotify *>(CreateCopilotRequestChannel()); });
    QTest::addRow("session") << CreateFunc([] { return static_cast<tovi::ICopilotNotify *>(CreateCopilotSessionChannel()); });
    QTest::addRow("message history") << CreateFunc([] { return CreateCopilotMsgHistoryChannel(); });
    QTest::addRow("instruction centre") << CreateFunc([] { return CreateInstructionCenterChannel(); });
}

void ToviDestroyChannelTest::destroyedTwice()
{
    QFETCH(CreateFunc, create);
    tovi::ICopilotNotify *channel = create();
    QVERIFY(channel);
    LogCapture log;
    DestroyCopilotChannel(channel);
    QCOMPARE(log.count(QStringLiteral("no live channel")), 0);

    // The second time the pointer is dangling: it must not be deleted again.
    DestroyCopilotChannel(channel);
    const QStringList warnings = log.texts(QStringLiteral("toviclient")).filter(QStringLiteral("no live channel"));
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().startsWith(
                 QStringLiteral("__ai_copilot__>func: DestroyCopilotChannel, warning: 0x%1 ").arg(quintptr(channel), 0, 16)),
             qPrintable(warnings.first()));

    // A channel created afterwards, which may well get the same address, is destroyed as usual.
    tovi::ICopilotNotify *next = create();
    QVERIFY(next);
    DestroyCopilotChannel(next);
    QCOMPARE(log.count(QStringLiteral("no live channel")), 1);
}

void ToviDestroyChannelTest::neverCreatedIsLeftAlone()
{
    // An object of the host's own, never handed out by a Create function: deleting it would free
    // memory that was never allocated.
    ToviRequestNotify own;
    LogCapture log;
    DestroyCopilotChannel(&own);
    QCOMPARE(log.count(QStringLiteral("no live channel")), 1);
    QCOMPARE(own.request(tovi::ToviIpcArg(), nullptr), QString());
}

void ToviDestroyChannelTest::nullDoesNothing()
{
    LogCapture log;
    DestroyCopilotChannel(nullptr);
    QVERIFY(log.texts(QStringLiteral("toviclient")).isEmpty());
}

TOVI_TEST_MAIN(ToviDestroyChannelTest)
#include "tovidestroychanneltest.moc"
