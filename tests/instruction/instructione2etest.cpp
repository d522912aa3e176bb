// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// The instruction centre end to end: the exported channel, the client manager and the transport,
// against the reference server process; all eleven operations.

#include "mocksetting.h"
#include "refserverprocess.h"
#include "resultcollector.h"
#include "tovitestmain.h"

#include <lumolite/kcloudsvrproxy.h>
#include <lumolite/kcoreapplication.h>
#include <toviclient/toviclient.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {
constexpr int kResultTimeoutMs = 10000;

// What run() makes of a final result. An empty errorCode means success, and data is the parsed
// "data" text, or an empty object when that text is not a JSON object.
struct Outcome {
    QString errorCode;
    QJsonObject data;
};
} // namespace

class InstructionEndToEndTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void elevenOperations();

private:
    /// Runs one operation with its parameters in "data" and waits for the final result.
    Outcome run(const QString &operation, const QJsonObject &params);

    // Declared first so that its constructor redirects the settings path before the other members
    // are built.
    MockSetting m_setting; // an empty store: no sample data
    RefServerProcess m_server;
    tovi::ICopilotNotify *m_channel = nullptr;
    // Shared by all runs, so results are always looked up by the identifier of their call.
    ResultCollector m_receiver;
};

void InstructionEndToEndTest::initTestCase()
{
    QVERIFY(m_setting.isValid());
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    m_server.exportEndpoint();
    // No program exists at this path, so no server can be launched from it; the answers have to
    // come from the process started above.
    KCoreApplication::instance()->cloudSvrProxy()->setServerProgram(QStringLiteral("/nonexistent/tovi-server"));
    m_channel = CreateInstructionCenterChannel();
    QVERIFY(m_channel);
}

void InstructionEndToEndTest::cleanupTestCase()
{
    DestroyCopilotChannel(m_channel);
}

Outcome InstructionEndToEndTest::run(const QString &operation, const QJsonObject &params)
{
    // The parameters travel as compact JSON text under the single key "data", not as nested
    // variants. The answer comes back the same way and is parsed at the end of this method.
    const QVariantMap args{{QStringLiteral("data"), QString::fromUtf8(QJsonDocument(params).toJson(QJsonDocument::Compact))}};
    const QString id = m_channel->asyncCall(operation, Q_ARG(QVariantMap, args), &m_receiver, QStringLiteral("onResult"));
    // On failure the macro executes a plain "return;", which would not compile in a function
    // returning Outcome. The lambda confines that return, so after a timeout the failure is
    // recorded and run() still carries on to the next line.
    [&] { QTRY_COMPARE_WITH_TIMEOUT(m_receiver.finalCountFor(id), 1, kResultTimeoutMs); }();
    const QList<ResultCollector::Entry> entries = m_receiver.entriesFor(id);
    // Reached after a timeout. The made-up code is not empty, so a caller expecting success or a
    // numeric error code fails as well instead of reading a missing entry.
    if (entries.isEmpty())
        return Outcome{QStringLiteral("no result"), QJsonObject()};
    // Earlier entries may be partial results; the last one is taken as the final answer.
    const QVariantMap &map = entries.last().result.resultMap;
    return Outcome{map.value(QStringLiteral("error_code")).toString(),
                   QJsonDocument::fromJson(map.value(QStringLiteral("data")).toString().toUtf8()).object()};
}

// The steps form one story about a single instruction, so their order matters: creation supplies
// the identifier, the later calls read or change that instruction, and deletion comes last because
// nothing can be read after it.
void InstructionEndToEndTest::elevenOperations()
{
    // Category "2" is used again below, where the list of that category must hold this one
    // instruction and the list of category "5" none.
    const QJsonObject baseInfo{{QStringLiteral("name"), QStringLiteral("Weekly report")},
                               {QStringLiteral("desc"), QStringLiteral("Sum up the week")},
                               {QStringLiteral("category_key"), QStringLiteral("2")}};
    Outcome r =
        run(QStringLiteral("instructionCreate"),
            {{QStringLiteral("base_info"), baseInfo},
             {QStringLiteral("composition_info"), QJsonObject{{QStringLiteral("prompt"), QStringLiteral("Write a weekly report")}}}});
    QCOMPARE(r.errorCode, QString());
    const QString id = r.data.value(QStringLiteral("instruction_id")).toString();
    // An empty identifier would make the later comparisons meaningless, so the test stops here.
    QVERIFY(!id.isEmpty());
    const QJsonObject byId{{QStringLiteral("instruction_id"), id}};

    // Only the name is sent. The details read next must show the new name beside the old
    // description, which proves that an edit merges into "base_info" and does not replace it.
    r = run(QStringLiteral("instructionEdit"),
            {{QStringLiteral("instruction_id"), id},
             {QStringLiteral("base_info"), QJsonObject{{QStringLiteral("name"), QStringLiteral("Weekly summary")}}}});
    QCOMPARE(r.errorCode, QString());

    r = run(QStringLiteral("instructionDetails"), byId);
    QCOMPARE(r.errorCode, QString());
    const QJsonObject details = r.data.value(QStringLiteral("list")).toArray().at(0).toObject();
    QCOMPARE(details.value(QStringLiteral("instruction_id")).toString(), id);
    QCOMPARE(details.value(QStringLiteral("base_info")).toObject().value(QStringLiteral("name")).toString(),
             QStringLiteral("Weekly summary"));
    QCOMPARE(details.value(QStringLiteral("base_info")).toObject().value(QStringLiteral("desc")).toString(),
             QStringLiteral("Sum up the week"));

    // The values "hide" and 3 are written here and read back through the manager list, where they
    // appear under "ext" and not at the top level of the entry.
    r = run(QStringLiteral("instructionManagerUpdate"),
            {{QStringLiteral("instruction_id"), id},
             {QStringLiteral("type"), QStringLiteral("collect")},
             {QStringLiteral("status"), QStringLiteral("hide")},
             {QStringLiteral("index"), 3}});
    QCOMPARE(r.errorCode, QString());

    r = run(QStringLiteral("instructionManagerList"), QJsonObject());
    QCOMPARE(r.errorCode, QString());
    // Stays empty if no group has the type "collect"; the comparison with the non-empty identifier
    // then fails.
    QJsonObject collected;
    const QJsonArray groups = r.data.value(QStringLiteral("manager_list")).toArray();
    for (const QJsonValue &group : groups) {
        if (group.toObject().value(QStringLiteral("type")).toString() == QLatin1String("collect"))
            collected = group.toObject().value(QStringLiteral("list")).toArray().at(0).toObject();
    }
    QCOMPARE(collected.value(QStringLiteral("instruction_id")).toString(), id);
    QCOMPARE(collected.value(QStringLiteral("ext")).toObject().value(QStringLiteral("status")).toString(), QStringLiteral("hide"));
    QCOMPARE(collected.value(QStringLiteral("ext")).toObject().value(QStringLiteral("index")).toInt(), 3);

    r = run(QStringLiteral("instructionComposition"), byId);
    QCOMPARE(r.errorCode, QString());
    QCOMPARE(r.data.value(QStringLiteral("composition_info")).toObject().value(QStringLiteral("prompt")).toString(),
             QStringLiteral("Write a weekly report"));

    r = run(QStringLiteral("instructionList"), {{QStringLiteral("category_key"), QStringLiteral("2")}});
    QCOMPARE(r.errorCode, QString());
    QCOMPARE(r.data.value(QStringLiteral("total")).toInt(), 1);
    QCOMPARE(r.data.value(QStringLiteral("list")).toArray().at(0).toObject().value(QStringLiteral("instruction_id")).toString(), id);
    // Same query with another category: the total must be 0, so the filter is applied and the 1
    // above is not just a count of everything.
    QCOMPARE(run(QStringLiteral("instructionList"), {{QStringLiteral("category_key"), QStringLiteral("5")}})
                 .data.value(QStringLiteral("total"))
                 .toInt(),
             0);

    r = run(QStringLiteral("instructionOperation"),
            {{QStringLiteral("instruction_id"), id}, {QStringLiteral("operation"), QStringLiteral("use")}});
    QCOMPARE(r.errorCode, QString());
    // First use of a new instruction, so the counter goes from 0 to 1.
    QCOMPARE(r.data.value(QStringLiteral("usage")).toInt(), 1);
    // The instruction exists, so the error can only concern the unknown operation word.
    r = run(QStringLiteral("instructionOperation"),
            {{QStringLiteral("instruction_id"), id}, {QStringLiteral("operation"), QStringLiteral("bogus")}});
    QCOMPARE(r.errorCode, QStringLiteral("40002"));

    r = run(QStringLiteral("instructionCategory"), QJsonObject());
    QCOMPARE(r.errorCode, QString());
    const QJsonArray categories = r.data.value(QStringLiteral("list")).toArray();
    QCOMPARE(categories.size(), 5);
    QCOMPARE(categories.at(0).toObject().value(QStringLiteral("category_key")).toString(), QStringLiteral("1"));

    r = run(QStringLiteral("instructionApply"),
            {{QStringLiteral("instruction_id"), id}, {QStringLiteral("inputs"), QJsonArray{QStringLiteral("Tuesday")}}});
    QCOMPARE(r.errorCode, QString());
    // The input is appended to the stored prompt after a line break: "Write a weekly report" and
    // "Tuesday" give two lines.
    QCOMPARE(r.data.value(QStringLiteral("prompt")).toString(), QStringLiteral("Write a weekly report\nTuesday"));
    QVERIFY(!r.data.value(QStringLiteral("answer")).toString().isEmpty());

    r = run(QStringLiteral("instructionDelete"), byId);
    QCOMPARE(r.errorCode, QString());
    QCOMPARE(r.data.value(QStringLiteral("deleted")).toInt(), 1);
    // A second read under the same identifier must now fail, which shows that the instruction is
    // really gone and not merely reported as deleted.
    QCOMPARE(run(QStringLiteral("instructionDetails"), byId).errorCode, QStringLiteral("40004"));
}

TOVI_TEST_MAIN(InstructionEndToEndTest)
#include "instructione2etest.moc"
