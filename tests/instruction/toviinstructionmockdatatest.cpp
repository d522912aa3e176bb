// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "toviinstructioncenternotify.h"
#include "toviinstructionsamples.h"

#include "toviclientmgr.h"

#include "channeltestutil.h"
#include "mocksetting.h"
#include "resultcollector.h"
#include "tovitestmain.h"

#include <QTest>

using channeltest::flush;
using channeltest::respond;
using channeltest::result;
using RecordingInstructionChannel = channeltest::RecordingChannel<ToviInstructionCenterNotify>;

// The sample-data switch is on for this whole process; it is read once, by the first result.
class ToviInstructionMockDataTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void samplesReplaceData_data();
    void samplesReplaceData();
    void switchIsReadOnce();

private:
    /// Runs one operation through a channel and returns what the caller received.
    tovi::ToviIpcResult roundTrip(const QString &operation, const tovi::ToviIpcResult &answer);
    MockSetting m_setting;
};

void ToviInstructionMockDataTest::initTestCase()
{
    tovi::registerMetaTypes();
    QVERIFY(m_setting.isValid());
    // Must happen before any result is handled: the value read then holds for the rest of the
    // process, and a later write would leave the tests with the server's data.
    m_setting.write(true);
}

// Returns an empty result when the call did not lead to exactly one request or exactly one
// delivery; the callers' comparisons then fail. The QTest macros cannot be used here, since they
// return without a value.
tovi::ToviIpcResult ToviInstructionMockDataTest::roundTrip(const QString &operation, const tovi::ToviIpcResult &answer)
{
    RecordingInstructionChannel channel;
    ResultCollector receiver;
    const QString id = channel.asyncCall(operation, Q_ARG(QVariantMap, QVariantMap()), &receiver, QStringLiteral("onResult"));
    flush();
    // The request still goes to the server as usual.
    if (channel.sent->size() != 1)
        return tovi::ToviIpcResult();
    respond(&channel, id, answer);
    flush();
    return receiver.count() == 1 ? receiver.last().result : tovi::ToviIpcResult();
}

// The rows with true are the operations for which ToviInstructionSamples has a document. The rows
// with false are a selection: edit, delete, manager update and operation have none.
void ToviInstructionMockDataTest::samplesReplaceData_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("replaced");
    QTest::addRow("details") << QStringLiteral("instructionDetails") << true;
    QTest::addRow("manager list") << QStringLiteral("instructionManagerList") << true;
    QTest::addRow("list") << QStringLiteral("instructionList") << true;
    QTest::addRow("category") << QStringLiteral("instructionCategory") << true;
    QTest::addRow("create") << QStringLiteral("instructionCreate") << false;
    QTest::addRow("composition") << QStringLiteral("instructionComposition") << false;
    QTest::addRow("apply") << QStringLiteral("instructionApply") << false;
}

// Only "data" changes, and only for the four listing operations; the rest of the result is the
// server's, errors included.
void ToviInstructionMockDataTest::samplesReplaceData()
{
    QFETCH(QString, operation);
    QFETCH(bool, replaced);

    // Each operation runs once without a code and once with one, so an error result of a listing
    // operation must get the sample too.
    const QStringList codes{QString(), QStringLiteral("50001")};
    for (const QString &code : codes) {
        tovi::ToviIpcResult answer = result(code, true, QStringLiteral(R"({"from":"server"})"));
        // An extra key, with a value unlike the call's real identifier, shows that the replacement
        // passes on entries it has no use for.
        answer.resultMap.insert(QStringLiteral("taskId"), QStringLiteral("t"));
        const tovi::ToviIpcResult received = roundTrip(operation, answer);
        QCOMPARE(received.state, answer.state);
        // Starting from a copy of the whole answer means that any key added, lost or changed
        // besides "data" fails the comparison.
        QVariantMap expected = answer.resultMap;
        if (replaced)
            expected.insert(QStringLiteral("data"), ToviInstructionSamples::documentFor(operation));
        QCOMPARE(received.resultMap, expected);
    }
}

// Declared last because it leaves the store at false. The first round trip makes sure the switch
// was read as on, also when this function runs alone; the second must still give the sample.
// write() checks that the store reads back false, so a write without effect cannot pass unnoticed.
void ToviInstructionMockDataTest::switchIsReadOnce()
{
    const tovi::ToviIpcResult answer = result(QString(), true, QStringLiteral(R"({"list":[]})"));
    const QString sample = ToviInstructionSamples::documentFor(QStringLiteral("instructionCategory"));
    QCOMPARE(roundTrip(QStringLiteral("instructionCategory"), answer).resultMap.value(QStringLiteral("data")).toString(), sample);
    m_setting.write(false);
    QCOMPARE(roundTrip(QStringLiteral("instructionCategory"), answer).resultMap.value(QStringLiteral("data")).toString(), sample);
}

TOVI_TEST_MAIN(ToviInstructionMockDataTest)
#include "toviinstructionmockdatatest.moc"
