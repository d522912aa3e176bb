// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// A host application started with a configuration description file (TOVI_RCSCOMB_FILE) and an
// installation whose remote-configuration library serves project 128: it reads the assistant's
// configuration through a request channel, as every host does, with only the public headers.

#include <toviclient/toviclient.h>

#include "tovitestmain.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <memory>

namespace {

struct ChannelDeleter {
    void operator()(tovi::ICopilotNotify *channel) const { DestroyCopilotChannel(channel); }
};
using RequestChannel = std::unique_ptr<tovi::ICopilotRequestNotify, ChannelDeleter>;

QVariantMap map(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object().toVariantMap();
}

} // namespace

class ConfigBlackboxTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void configurationArrivesThroughARequestChannel();
};

void ConfigBlackboxTest::initTestCase()
{
    QVERIFY(!qEnvironmentVariableIsEmpty("TOVI_RCSCOMB_FILE"));
    QCoreApplication::setApplicationName(QStringLiteral("quor"));
}

void ConfigBlackboxTest::configurationArrivesThroughARequestChannel()
{
    RequestChannel channel(CreateCopilotRequestChannel());
    QVERIFY(channel);
    QObject listener;
    int heard = 0;
    QVariantMap entryWhenHeard;
    channel->registerConfigChangedCallback(&listener, [&] {
        ++heard;
        entryWhenHeard = channel->getCopilotEntryConfig(QVariantMap());
    });

    // The host's configuration component is still loading: nothing yet, the listener hears later.
    QCOMPARE(channel->getCopilotEntryConfig(QVariantMap()), QVariantMap());
    QCOMPARE(heard, 0);

    const QVariantMap entry = map(R"({"entry_enabled": true, "entry_title": "Ask the assistant", "entry_order": 2})");
    QTRY_COMPARE(heard, 1);
    QCOMPARE(entryWhenHeard, entry);
    QCOMPARE(channel->getCopilotEntryConfig(QVariantMap()), entry);
    QCOMPARE(channel->getCopilotEntryConfig(QVariantMap{{QStringLiteral("component"), QStringLiteral("quor")}}), entry);
    QCOMPARE(channel->getCommonConfig(), map(R"({"max_input_chars": 4000, "features": ["chat", "scene"], "beta": false})"));

    const QVariantMap summary = channel->getCopilotSceneConfig(QVariantMap{
        {QStringLiteral("business_key"), QStringLiteral("table_summary")}, {QStringLiteral("selection"), QStringLiteral("range")}});
    QCOMPARE(summary.value(QStringLiteral("prompt")).toString(), QStringLiteral("Summarise the selected cells"));
    const QVariantMap formula =
        channel->getCopilotSceneConfig(QVariantMap{{QStringLiteral("business_key"), QStringLiteral("formula_help")}});
    QCOMPARE(formula.value(QStringLiteral("prompt")).toString(), QStringLiteral("Explain the formula"));
    QCOMPARE(channel->getCopilotSceneConfig(QVariantMap{{QStringLiteral("business_key"), QStringLiteral("table_summary")}}), QVariantMap());

    // A second channel shares the configuration; the entry is announced only once.
    RequestChannel other(CreateCopilotRequestChannel());
    QCOMPARE(other->getCopilotEntryConfig(QVariantMap()), entry);
    QCoreApplication::processEvents();
    QCOMPARE(heard, 1);
    channel->unregisterConfigChangedCallback(&listener, [] {});
}

TOVI_TEST_MAIN(ConfigBlackboxTest)
#include "configblackboxtest.moc"
