// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "tovireport.h"

#include <lumolite/kcoreapplication.h>
#include <lumolite/kdcinfoc.h>

#include "rcscombfixture.h"
#include "tovitestmain.h"

#include <QTest>

namespace {
constexpr qint64 ReportProject = 45946;
}

class ReportProbabilityTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void probabilityFromRemoteConfiguration_data();
    void probabilityFromRemoteConfiguration();
    void unreadableConfigurationGivesTheDefault_data();
    void unreadableConfigurationGivesTheDefault();
    void readAtEveryPost();
};

// Rows without a usable integer expect 7 and 1: 7 is the default the test passes for the direct
// read and the receive event, 1 is what a send record starts from.
void ReportProbabilityTest::probabilityFromRemoteConfiguration_data()
{
    QTest::addColumn<QByteArray>("values");
    QTest::addColumn<int>("probability");
    QTest::addColumn<int>("sendProbability"); // a send record starts from the default 1
    QTest::addRow("number") << QByteArray(R"({"report_probability": 100})") << 100 << 100;
    // Zero is a configured value, so it must replace the default 7 instead of counting as absent.
    QTest::addRow("zero") << QByteArray(R"({"report_probability": 0})") << 0 << 0;
    QTest::addRow("numeric text") << QByteArray(R"({"report_probability": "30"})") << 30 << 30;
    QTest::addRow("not an integer") << QByteArray(R"({"report_probability": "often"})") << 7 << 1;
    QTest::addRow("key missing") << QByteArray(R"({"other": 100})") << 7 << 1;
    QTest::addRow("null") << QByteArray(R"({"report_probability": null})") << 7 << 1;
}

void ReportProbabilityTest::probabilityFromRemoteConfiguration()
{
    QFETCH(QByteArray, values);
    QFETCH(int, probability);
    QFETCH(int, sendProbability);
    RcscombFixture fixture;
    fixture.setProject(ReportProject, {RcscombFixture::module(1, RcscombFixture::json(values.constData()))});
    QCOMPARE(ToviReport::reportProbability(7), probability);

    KDcInfoC *dc = KCoreApplication::instance()->getDcInfo();
    // The recorder is shared by all rows, so events left from an earlier one would break the count
    // of one per name below.
    dc->clear();
    ToviReportInfo info;
    info.probability = 7;
    ToviReport::postReceiveEvent(info);
    // The send side reads the same value.
    tovi::ToviIpcArg request;
    request.action = QStringLiteral("chat");
    ToviReport::reportSend(QStringLiteral("t-1"), request, QStringLiteral("true"), QStringLiteral("ipc"));
    const QList<QPair<QString, int>> expectations{{QStringLiteral("copilot_sdkreceive"), probability},
                                                  {QStringLiteral("copilot_sdksend"), sendProbability}};
    // Each event carries the probability twice, as a number and as text in pb: 30 and "30" for the
    // numeric text row.
    for (const auto &[name, expected] : expectations) {
        const QList<KDcEvent> events = dc->events(name);
        QCOMPARE(events.size(), 1);
        QCOMPARE(events.first().probability, expected);
        QCOMPARE(events.first().fields.value(QStringLiteral("pb")), QString::number(expected));
    }
}

void ReportProbabilityTest::unreadableConfigurationGivesTheDefault_data()
{
    QTest::addColumn<QString>("shape");
    QTest::addRow("no project") << QStringLiteral("missing");
    QTest::addRow("no nodes") << QStringLiteral("empty");
    QTest::addRow("null first node") << QStringLiteral("null");
    QTest::addRow("value elsewhere than the first node") << QStringLiteral("second");
}

void ReportProbabilityTest::unreadableConfigurationGivesTheDefault()
{
    QFETCH(QString, shape);
    RcscombFixture fixture;
    // This node holds a readable 100, so a reader that went past an empty or null first node would
    // return 100 and fail the row.
    const KRcscombData::Ptr configured = RcscombFixture::module(2, RcscombFixture::json(R"({"report_probability": 100})"));
    if (shape == QLatin1String("empty"))
        fixture.setProject(ReportProject, {});
    else if (shape == QLatin1String("null"))
        fixture.setProject(ReportProject, {KRcscombData::Ptr(), configured});
    else if (shape == QLatin1String("second"))
        fixture.setProject(ReportProject, {RcscombFixture::module(1, QJsonObject()), configured});
    // Two different defaults show that the argument itself comes back. The shape "missing" matches
    // no branch above, so its project is never set.
    QCOMPARE(ToviReport::reportProbability(1), 1);
    QCOMPARE(ToviReport::reportProbability(9), 9);
}

void ReportProbabilityTest::readAtEveryPost()
{
    RcscombFixture fixture;
    // Nothing is configured yet. The same fixture then serves 40 and 60, so a value cached at an
    // earlier read would fail a later comparison.
    QCOMPARE(ToviReport::reportProbability(1), 1);
    fixture.setProject(ReportProject, {RcscombFixture::module(1, RcscombFixture::json(R"({"report_probability": 40})"))});
    QCOMPARE(ToviReport::reportProbability(1), 40);
    fixture.setProject(ReportProject, {RcscombFixture::module(1, RcscombFixture::json(R"({"report_probability": 60})"))});
    QCOMPARE(ToviReport::reportProbability(1), 60);
}

TOVI_TEST_MAIN(ReportProbabilityTest)
#include "reportprobabilitytest.moc"
