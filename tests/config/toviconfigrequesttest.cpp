// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "toviconfigrequest.h"

#include "logcapture.h"
#include "rcscombfixture.h"
#include "tovitestmain.h"

#include <QTest>

namespace {

// Project 128 and list module 45732 belong together and are what a request built with true reads.
// Built with false it reads 60 and 42860.
constexpr qint64 Project = 128;
constexpr qint64 SceneIdList = 45732;

const QString Component = QStringLiteral("quor");

using Nodes = QList<KRcscombData::Ptr>;

// The values map a component to its ids, as in {"quor": {"scene_id_list": [5]}}.
KRcscombData::Ptr sceneIdModule(const char *valuesJson)
{
    return RcscombFixture::module(SceneIdList, RcscombFixture::json(valuesJson));
}

// Builds a group with a single module child that holds the record. The child's id is the group's
// plus 1000, so group 8 has child 1008, the id that a log check below expects.
KRcscombData::Ptr scene(qint64 groupId, const char *recordJson)
{
    return RcscombFixture::groupOf(groupId, groupId + 1000, RcscombFixture::json(recordJson));
}

QVariantMap map(const char *json)
{
    return RcscombFixture::json(json).toVariantMap();
}

// Compares only the end of a line, so anything logged in front of the text does not matter. Since
// the end has to match, an expected id list "3;4" would not accept "3;4;5".
bool hasLine(const LogCapture &log, QtMsgType type, const QString &text)
{
    const QList<LogCapture::Line> lines = log.lines();
    for (const LogCapture::Line &l : lines) {
        if (l.type == type && l.text.endsWith(text))
            return true;
    }
    return false;
}

} // namespace

// Every test creates its own fixture and request, so no id list is carried from one test or row to
// the next.
class ToviConfigRequestTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sceneIdList_data();
    void sceneIdList();
    void sceneIdListFailuresAreRetried_data();
    void sceneIdListFailuresAreRetried();
    void emptyListIsKept();
    void emptyComponentReadsNothing();
    void recordsShareTheEntryOfTheirBusinessKey();
    void scenesOrderByBusinessKey();
    void failingSceneGroupIsSkipped_data();
    void failingSceneGroupIsSkipped();
    void olderInstallationsReadProject60();
};

// The ids column holds what must survive; the two counts say how many elements were dropped for
// each reason. A bad element costs only itself, never the rest of the list.
void ToviConfigRequestTest::sceneIdList_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QList<qint64>>("ids");
    QTest::addColumn<int>("notInt");
    QTest::addColumn<int>("null");
    // JSON does not tell 4.0 from 4, so it passes as an integer. The text "5" is not converted and
    // 5.5 is not rounded; these are the two counted as not int.
    QTest::addRow("numbers, text and a fraction") << QByteArray(R"([3, 4.0, "5", 5.5])") << QList<qint64>{3, 4} << 2 << 0;
    QTest::addRow("null element") << QByteArray("[7, null, 8]") << QList<qint64>{7, 8} << 0 << 1;
    QTest::addRow("boolean and object") << QByteArray(R"([true, {"id": 9}, 10])") << QList<qint64>{10} << 2 << 0;
    // A qint64 ends near 9.2e18 on either side, so 1e300 and -1e19 are whole numbers that do not
    // fit. They must be dropped and not clamped or wrapped into some other id.
    QTest::addRow("beyond a 64-bit integer") << QByteArray("[1e300, -1e19, 11]") << QList<qint64>{11} << 2 << 0;
    QTest::addRow("order kept") << QByteArray("[30, 10, 20]") << QList<qint64>{30, 10, 20} << 0 << 0;
}

void ToviConfigRequestTest::sceneIdList()
{
    QFETCH(QByteArray, list);
    QFETCH(QList<qint64>, ids);
    QFETCH(int, notInt);
    QFETCH(int, null);
    RcscombFixture fixture;
    const QByteArray values = R"({"quor": {"scene_id_list": )" + list + "}}";
    fixture.setProject(Project, {sceneIdModule(values.constData())});

    LogCapture log;
    ToviConfigRequest request(true);
    // No scene groups are configured, so the returned map is of no interest here; the list itself
    // is read and kept all the same.
    request.requestCopilotSceneConfig(Component);
    QCOMPARE(request.componentSceneGroupIds().value(Component), ids);
    QCOMPARE(log.count(QStringLiteral("warning: sceneIdValue is not int")), notInt);
    QCOMPARE(log.count(QStringLiteral("warning: sceneIdValue is null")), null);
    QStringList texts;
    // Rebuilds the list as it is logged, in its original order: the last row gives "30;10;20".
    for (qint64 id : qAsConst(ids))
        texts.append(QString::number(id));
    QVERIFY(hasLine(log, QtInfoMsg, QStringLiteral("componentSceneGroupIds: ") + texts.join(QLatin1Char(';'))));
}

// Each row breaks the path to the list one step further in: no module, a wrong or invalid node, no
// component object, no array. The warning names the step, which shows that reading stopped there
// and not earlier or later.
void ToviConfigRequestTest::sceneIdListFailuresAreRetried_data()
{
    QTest::addColumn<bool>("withModule");
    QTest::addColumn<bool>("moduleIsGroup");
    QTest::addColumn<bool>("moduleValid");
    QTest::addColumn<QByteArray>("values");
    QTest::addColumn<QString>("warning");
    QTest::addRow("no module") << false << false << true << QByteArray("{}")
                               << QStringLiteral("projectId: 128, moduleId: 45732, rcscomb getData is null");
    QTest::addRow("module is a group") << true << true << true << QByteArray("{}")
                                       << QStringLiteral("moduleData drop, isValid: 1, isModule: 0");
    // The list in this module is readable, so only the validity flag can be the reason for
    // dropping it.
    QTest::addRow("module invalid") << true << false << false << QByteArray(R"({"quor": {"scene_id_list": [1]}})")
                                    << QStringLiteral("moduleData drop, isValid: 0, isModule: 1");
    QTest::addRow("component missing") << true << false << true << QByteArray(R"({"lumo": {"scene_id_list": [1]}})")
                                       << QStringLiteral("componentGroupIdsValue is null");
    // An explicit null counts as a missing component and gives the same warning, while a value of
    // another type has a warning of its own.
    QTest::addRow("component null") << true << false << true << QByteArray(R"({"quor": null})")
                                    << QStringLiteral("componentGroupIdsValue is null");
    QTest::addRow("component not an object") << true << false << true << QByteArray(R"({"quor": [1]})")
                                             << QStringLiteral("componentGroupIdsValue is not object");
    QTest::addRow("no list") << true << false << true << QByteArray(R"({"quor": {"scenes": [1]}})")
                             << QStringLiteral("componentGroupIdListValue is null");
    QTest::addRow("list not an array") << true << false << true << QByteArray(R"({"quor": {"scene_id_list": 1}})")
                                       << QStringLiteral("componentGroupIdListValue is not array");
}

void ToviConfigRequestTest::sceneIdListFailuresAreRetried()
{
    QFETCH(bool, withModule);
    QFETCH(bool, moduleIsGroup);
    QFETCH(bool, moduleValid);
    QFETCH(QByteArray, values);
    QFETCH(QString, warning);
    RcscombFixture fixture;
    // A group carries no values, so the values column has no effect when moduleIsGroup is set.
    const KRcscombData::Ptr module = moduleIsGroup
        ? KRcscombData::group(SceneIdList, {}, moduleValid)
        : RcscombFixture::module(SceneIdList, RcscombFixture::json(values.constData()), moduleValid);
    fixture.setProject(Project, withModule ? Nodes{module} : Nodes{});

    LogCapture log;
    ToviConfigRequest request(true);
    QVERIFY(request.requestCopilotSceneConfig(Component).isEmpty());
    QVERIFY2(hasLine(log, QtWarningMsg, warning), qPrintable(log.texts().join(QLatin1Char('\n'))));
    QVERIFY(hasLine(log, QtCriticalMsg, QStringLiteral("sceneIds is empty")));
    // The component must be absent, not present with an empty list. That difference decides
    // whether the next request reads again; emptyListIsKept covers the other case.
    QVERIFY(!request.componentSceneGroupIds().contains(Component));

    // Nothing was kept, so the next request reads the list again and finds it now.
    fixture.setProject(Project,
                       {sceneIdModule(R"({"quor": {"scene_id_list": [5]}})"), scene(5, R"({"base_info": {"business_key": "k"}})")});
    QCOMPARE(request.requestCopilotSceneConfig(Component).size(), 1);
    QCOMPARE(request.componentSceneGroupIds().value(Component), QList<qint64>{5});
}

// An empty array is a successful read: the component is entered with no ids, and later requests
// take that as the answer. The scene result is empty just as after a failure, so only
// componentSceneGroupIds() tells the two apart.
void ToviConfigRequestTest::emptyListIsKept()
{
    RcscombFixture fixture;
    fixture.setProject(Project, {sceneIdModule(R"({"quor": {"scene_id_list": []}})")});
    LogCapture log;
    ToviConfigRequest request(true);
    QVERIFY(request.requestCopilotSceneConfig(Component).isEmpty());
    QVERIFY(request.componentSceneGroupIds().contains(Component));
    // The line ends right after the colon and space, since there are no ids to join.
    QVERIFY(hasLine(log, QtInfoMsg, QStringLiteral("componentSceneGroupIds: ")));

    // A list that appears later is not read: the empty one is kept for this request object.
    fixture.setProject(Project,
                       {sceneIdModule(R"({"quor": {"scene_id_list": [5]}})"), scene(5, R"({"base_info": {"business_key": "k"}})")});
    // The first request did read the list and left its lines in the log. They have to go, or the
    // check for zero reads below would count them.
    log.clear();
    QVERIFY(request.requestCopilotSceneConfig(Component).isEmpty());
    QVERIFY(hasLine(log, QtCriticalMsg, QStringLiteral("sceneIds is empty")));
    QCOMPARE(log.count(QStringLiteral("copilotSceneIdListModuleId")), 0);
}

void ToviConfigRequestTest::emptyComponentReadsNothing()
{
    RcscombFixture fixture;
    // The configuration has an entry under the empty name with a working scene behind it. An empty
    // result therefore comes from refusing the empty component, not from finding nothing.
    fixture.setProject(Project, {sceneIdModule(R"({"": {"scene_id_list": [5]}})"), scene(5, R"({"base_info": {}})")});
    LogCapture log;
    ToviConfigRequest request(true);
    QVERIFY(request.requestCopilotSceneConfig(QString()).isEmpty());
    QCOMPARE(log.count(QStringLiteral("copilotSceneIdListModuleId")), 0);
    QVERIFY(request.componentSceneGroupIds().isEmpty());
}

// Five records end up in two entries, because keys are compared by business key alone: 1 and 2
// share "A", and 3, 4 and 5 have none.
void ToviConfigRequestTest::recordsShareTheEntryOfTheirBusinessKey()
{
    RcscombFixture fixture;
    fixture.setProject(Project,
                       {
                           sceneIdModule(R"({"quor": {"scene_id_list": [1, 2, 3, 4, 5]}})"),
                           scene(1, R"({"base_info": {"business_key": "A", "m": "first"}, "prompt": "one"})"),
                           scene(2, R"({"base_info": {"business_key": "A", "m": "second"}, "prompt": "two"})"),
                           scene(3, R"({"base_info": {"m": "x"}, "prompt": "three"})"),
                           scene(4, R"({"prompt": "four"})"),
                           scene(5, R"({"base_info": "not an object", "prompt": "five"})"),
                       });
    ToviConfigRequest request(true);
    const SceneCfgMap scenes = request.requestCopilotSceneConfig(Component);
    QCOMPARE(scenes.size(), 2);

    const QVariantMap firstKey = map(R"({"business_key": "A", "m": "first"})");
    const auto a = scenes.constFind(firstKey);
    QVERIFY(a != scenes.constEnd());
    // Inserting an equal key into a QMap replaces the value and leaves the stored key as it was.
    // The key therefore still says "first" from record 1, while both halves of the value come from
    // record 2. Code that needs the current base_info has to take it from the value.
    QCOMPARE(a.key(), firstKey);
    QCOMPARE(a.value().first, map(R"({"business_key": "A", "m": "second"})"));
    QCOMPARE(a.value().second, map(R"({"base_info": {"business_key": "A", "m": "second"}, "prompt": "two"})"));

    // Records without a business key (or without base_info) meet in one entry; the last wins.
    const auto none = scenes.constFind(QVariantMap());
    QVERIFY(none != scenes.constEnd());
    // The empty map finds this entry although its key is {"m": "x"}, since both lack a business
    // key. The key stems from record 3; the value was last written by record 5, whose base_info is
    // text and so yields an empty map.
    QCOMPARE(none.key(), map(R"({"m": "x"})"));
    QCOMPARE(none.value().first, QVariantMap());
    QCOMPARE(none.value().second.value(QStringLiteral("prompt")).toString(), QStringLiteral("five"));
}

void ToviConfigRequestTest::scenesOrderByBusinessKey()
{
    SceneCfgMap scenes;
    // By z, b would come before a, and the inserts below run b, c, a. Neither order gives the
    // expected a, b, c, so the sorting must come from business_key.
    const QVariantMap b = map(R"({"business_key": "b", "z": 1})");
    const QVariantMap a = map(R"({"business_key": "a", "z": 2})");
    const QVariantMap c = map(R"({"business_key": "c"})");
    scenes.insert(b, qMakePair(b, QVariantMap()));
    scenes.insert(c, qMakePair(c, QVariantMap()));
    scenes.insert(a, qMakePair(a, QVariantMap()));
    QCOMPARE(scenes.keys(), (QList<QVariantMap>{a, b, c}));
    // Equal business keys are one key whatever else the maps hold.
    QVERIFY(scenes.contains(map(R"({"business_key": "b", "other": true})")));
    // Business keys are case-sensitive: "B" does not find "b".
    QVERIFY(!scenes.contains(map(R"({"business_key": "B"})")));
}

// Each row spoils group 7 in one way and expects the matching warning, while group 8 must still
// come through.
void ToviConfigRequestTest::failingSceneGroupIsSkipped_data()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<QString>("warning");
    QTest::addRow("no data") << QStringLiteral("missing") << QStringLiteral("projectId: 128, moduleId: 7, rcscomb getData is null");
    QTest::addRow("not a group") << QStringLiteral("module") << QStringLiteral("groupData drop, isValid: 1, isModule: 1");
    QTest::addRow("invalid group") << QStringLiteral("invalid group") << QStringLiteral("groupData drop, isValid: 0, isModule: 0");
    QTest::addRow("no children") << QStringLiteral("empty group") << QStringLiteral("curr sceneConfigDatas is empty");
    QTest::addRow("null first child") << QStringLiteral("null child") << QStringLiteral("curr first of sceneConfigDatas is null");
    QTest::addRow("group as first child") << QStringLiteral("group child")
                                          << QStringLiteral("curr first of sceneConfigDatas is not usable, isValid: 1, isModule: 0");
    QTest::addRow("invalid first child") << QStringLiteral("invalid child")
                                         << QStringLiteral("curr first of sceneConfigDatas is not usable, isValid: 0, isModule: 1");
}

void ToviConfigRequestTest::failingSceneGroupIsSkipped()
{
    QFETCH(QString, shape);
    QFETCH(QString, warning);
    // The record itself is sound and would appear as a second scene "bad" if a spoiled group were
    // accepted.
    const QJsonObject record = RcscombFixture::json(R"({"base_info": {"business_key": "bad"}})");
    KRcscombData::Ptr failing;
    // The shape "missing" matches no branch and leaves the pointer null, so group 7 is listed but
    // not configured. For "null child" a usable record stands in second place: only the first
    // child counts, and the reader must not move on to the next.
    if (shape == QLatin1String("module"))
        failing = RcscombFixture::module(7, record);
    else if (shape == QLatin1String("invalid group"))
        failing = KRcscombData::group(7, {RcscombFixture::module(1007, record)}, false);
    else if (shape == QLatin1String("empty group"))
        failing = KRcscombData::group(7, {});
    else if (shape == QLatin1String("null child"))
        failing = KRcscombData::group(7, {KRcscombData::Ptr(), RcscombFixture::module(1007, record)});
    else if (shape == QLatin1String("group child"))
        failing = KRcscombData::group(7, {KRcscombData::group(1007, {RcscombFixture::module(1008, record)})});
    else if (shape == QLatin1String("invalid child"))
        failing = KRcscombData::group(7, {RcscombFixture::module(1007, record, false)});

    RcscombFixture fixture;
    // The spoiled group 7 is listed before 8, so finding "good" shows that the loop went on after
    // the failure instead of ending there.
    Nodes nodes{sceneIdModule(R"({"quor": {"scene_id_list": [7, 8]}})"), scene(8, R"({"base_info": {"business_key": "good"}})")};
    if (failing)
        nodes.append(failing);
    fixture.setProject(Project, nodes);

    LogCapture log;
    ToviConfigRequest request(true);
    const SceneCfgMap scenes = request.requestCopilotSceneConfig(Component);
    QVERIFY2(hasLine(log, QtWarningMsg, warning), qPrintable(log.texts().join(QLatin1Char('\n'))));
    QCOMPARE(scenes.size(), 1);
    QCOMPARE(scenes.firstKey(), map(R"({"business_key": "good"})"));
    QVERIFY(hasLine(log, QtInfoMsg, QStringLiteral("hit sceneConfigData mouduleId: 1008")));
}

// Both projects are filled, each with a scene of its own. The business key that comes back, "old"
// or "new", tells which project was read, so mixing up the ids cannot pass unnoticed.
void ToviConfigRequestTest::olderInstallationsReadProject60()
{
    RcscombFixture fixture;
    const Nodes nodes{RcscombFixture::module(42860, RcscombFixture::json(R"({"quor": {"scene_id_list": [5]}})")),
                      scene(5, R"({"base_info": {"business_key": "old"}})")};
    fixture.setProject(60, nodes);
    fixture.setProject(128, {sceneIdModule(R"({"quor": {"scene_id_list": [6]}})"), scene(6, R"({"base_info": {"business_key": "new"}})")});

    LogCapture log;
    ToviConfigRequest request(false);
    QCOMPARE(request.projectId(), qint64(60));
    QCOMPARE(request.sceneIdListModuleId(), qint64(42860));
    const SceneCfgMap scenes = request.requestCopilotSceneConfig(Component);
    QCOMPARE(scenes.keys(), QList<QVariantMap>{map(R"({"business_key": "old"})")});
    QVERIFY(hasLine(log, QtInfoMsg, QStringLiteral("copilotSceneDataProjectId: 60, copilotSceneIdListModuleId: 42860")));

    // With the same nodes in place, a second request built with true reads project 128. The choice
    // belongs to the request object and is not carried over from the earlier one.
    ToviConfigRequest newer(true);
    QCOMPARE(newer.requestCopilotSceneConfig(Component).keys(), QList<QVariantMap>{map(R"({"business_key": "new"})")});
}

// The test class is declared in a .cpp file, so the moc output for its Q_OBJECT is included after
// it; the slots could not be found and run without that.
TOVI_TEST_MAIN(ToviConfigRequestTest)
#include "toviconfigrequesttest.moc"
