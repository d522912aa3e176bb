// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "krcscombhandle.h"

#include "logcapture.h"
#include "rcscombfixture.h"
#include "tovitestmain.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

namespace {

using Nodes = QList<KRcscombData::Ptr>;

/// A handle whose application name the test chooses.
class Handle : public KRcscombHandle
{
public:
    // By default the handle uses project 128, as passing true gives 128 and false gives 60, and it
    // belongs to "quor", whose entry module is 61296 and whose common project is 41486.
    explicit Handle(bool supportProject = true, const QString &application = QStringLiteral("quor"))
        : KRcscombHandle(supportProject)
        , m_application(application)
    {
    }

protected:
    // The identifier tables are looked up by this name, so a test can act as one application after
    // another within the same process.
    QString applicationName() const override { return m_application; }

private:
    QString m_application;
};

QVariantMap map(const char *json)
{
    return RcscombFixture::json(json).toVariantMap();
}

// Wraps the content in a group, as the reader takes the group's first child and not the group
// itself. The child's id is the module id plus 10000: entry(61296, ...) holds module 71296, and
// that is the id the "hit cfgData" message shows.
KRcscombData::Ptr entry(qint64 moduleId, const char *content)
{
    return RcscombFixture::groupOf(moduleId, moduleId + 10000, RcscombFixture::json(content));
}

// The common configuration project of an application: its first node holds "common_cfg".
void setCommon(RcscombFixture &fixture, qint64 projectId, const char *values)
{
    // The node's id is the project's plus one, so project 41486 holds node 41487. The log names
    // the node, which here happens to have the same number as the common project of "vexo".
    fixture.setProject(projectId, {RcscombFixture::module(projectId + 1, RcscombFixture::json(values))});
}

// Without a "component" key the application name decides which identifiers are read.
const QVariantMap noParams;

} // namespace

// Tests that read configuration create the fixture before the handle, so the handle is destroyed
// while the fixture still exists. The handle keeps what it has read, which is why each test starts
// with a handle of its own.
class KRcscombHandleTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void readyAtTheFirstQuery();
    // Qt Test runs a slot ending in _data before the test of the same name, then runs that test
    // once for each row; the names must stay in step.
    void notReadyWaitsForTheComponent_data();
    void notReadyWaitsForTheComponent();
    void waitedLoadKeepsItsComponent();
    void reportOfAnotherProjectReadsNothing();
    void twoQueriesBeforeReadiness();
    void applicationIdentifiers_data();
    void applicationIdentifiers();
    void componentParameterChoosesTheTables();
    void unknownApplicationReadsNothing();
    void emptyApplicationName();
    void unusableEntryIsTriedAgain_data();
    void unusableEntryIsTriedAgain();
    void commonConfigurationIsReadOnce_data();
    void commonConfigurationIsReadOnce();
    void commonConfigurationConversion();
    void sceneMatch_data();
    void sceneMatch();
    void sceneWithoutConditionsMatchesEverything();
    void emptySceneAnswerIsAskedAgain();
};

// With the component ready before the first query, the whole read happens inside that query: the
// map is returned at once, the change signal has been emitted by then, and no watch is left
// behind.
void KRcscombHandleTest::readyAtTheFirstQuery()
{
    RcscombFixture fixture;
    // The neighbouring application's configuration shows that "quor" reads its own identifiers.
    fixture.setProject(128, {entry(61295, R"({"title": "lumo"})"), entry(61296, R"({"title": "quor", "order": 2})")});
    // Both applications have a common project, so a lookup through the wrong identifier would
    // return the owner "lumo" instead of failing quietly.
    setCommon(fixture, 41374, R"({"common_cfg": {"owner": "lumo"}})");
    setCommon(fixture, 41486, R"({"common_cfg": {"owner": "quor"}})");
    fixture.setReady(128);

    LogCapture log;
    Handle handle;
    // The spy has to be connected before the query, because the signal is emitted before the query
    // returns.
    QSignalSpy changed(&handle, &KRcscombHandle::sigRcsEntryConfigChanged);
    QCOMPARE(handle.getCopilotEntryConfig(noParams), map(R"({"title": "quor", "order": 2})"));
    QCOMPARE(changed.count(), 1); // emitted inside the call
    QVERIFY(log.contains(QStringLiteral("info: rcscomb has inited")));
    QVERIFY(log.contains(QStringLiteral("info: hit cfgData mouduleId: 71296")));
    QCOMPARE(handle.getCommonConfig(), map(R"({"owner": "quor"})"));
    // This is the node's id, 41486 + 1, not the project's.
    QVERIFY(log.contains(QStringLiteral("KRcscombHandle::loadRcsCfgData, info: id: 41487")));

    // Read once: the same map again, no second announcement.
    QCOMPARE(handle.getCopilotEntryConfig(noParams), map(R"({"title": "quor", "order": 2})"));
    QCOMPARE(changed.count(), 1);
    QVERIFY(log.contains(QStringLiteral("info: entry config has inited")));
    QVERIFY(log.contains(QStringLiteral("info: common config has inited")));
    // A watch is registered just when a query finds the component not ready, which did not happen
    // here.
    QCOMPARE(fixture.rcscomb()->watchCount(128), 0);
}

// The constructor's flag selects the project: true gives 128, false gives 60. The entry module is
// 61296 in both.
void KRcscombHandleTest::notReadyWaitsForTheComponent_data()
{
    QTest::addColumn<bool>("supportProject");
    QTest::addColumn<qint64>("project");
    QTest::addRow("project 128") << true << qint64(128);
    QTest::addRow("project 60") << false << qint64(60);
}

// The first query returns an empty map and leaves a watch on the handle's project. The readiness
// report then runs the load and emits the signal, and a later query returns the map that load
// kept.
void KRcscombHandleTest::notReadyWaitsForTheComponent()
{
    QFETCH(bool, supportProject);
    QFETCH(qint64, project);
    RcscombFixture fixture;
    fixture.setProject(project, {entry(61296, R"({"title": "waited"})")});

    LogCapture log;
    Handle handle(supportProject);
    QCOMPARE(handle.projectId(), project);
    QSignalSpy changed(&handle, &KRcscombHandle::sigRcsEntryConfigChanged);
    // An empty map here means "not known yet"; the caller learns of the real one through the
    // signal.
    QCOMPARE(handle.getCopilotEntryConfig(noParams), QVariantMap());
    QVERIFY(log.contains(QStringLiteral("KRcscombHandle::readyLoadRcsCfgData, info: wait for rcscomb inited")));
    QCOMPARE(changed.count(), 0);
    QCOMPARE(fixture.rcscomb()->watchCount(project), 1);

    fixture.setReady(project == 128 ? 60 : 128); // the other project changes nothing
    // Delivers reports that may be queued, so that the zero below shows the other project was
    // ignored and not merely that its report had yet to arrive.
    QCoreApplication::processEvents();
    QCOMPARE(changed.count(), 0);

    fixture.setReady(project);
    // The report may come through the event loop, so the check keeps processing events until the
    // signal has been counted or the time runs out.
    QTRY_COMPARE(changed.count(), 1);
    QVERIFY(log.contains(QStringLiteral("info: rcscomb notify inited")));
    QCOMPARE(handle.getCopilotEntryConfig(noParams), map(R"({"title": "waited"})"));
    // Returning the kept map does not announce it a second time.
    QCOMPARE(changed.count(), 1);
}

// The load that waited for readiness reads the configuration of the component the call named,
// not of the application.
void KRcscombHandleTest::waitedLoadKeepsItsComponent()
{
    RcscombFixture fixture;
    // Both entries are present, 61297 for "vexo" and 61296 for "quor". If the waiting load forgot
    // its component and fell back on the application name, it would read "spreadsheet".
    fixture.setProject(128, {entry(61297, R"({"title": "presentation"})"), entry(61296, R"({"title": "spreadsheet"})")});
    setCommon(fixture, 41487, R"({"common_cfg": {"of": "presentation"}})");
    setCommon(fixture, 41486, R"({"common_cfg": {"of": "spreadsheet"}})");
    LogCapture log;
    Handle handle(true, QStringLiteral("quor"));
    QSignalSpy changed(&handle, &KRcscombHandle::sigRcsEntryConfigChanged);
    // The component is named in this call alone; the watch has to carry it until the report
    // arrives.
    QCOMPARE(handle.getCopilotEntryConfig(QVariantMap{{QStringLiteral("component"), QStringLiteral("vexo")}}), QVariantMap());

    fixture.setReady(128);
    QTRY_COMPARE(changed.count(), 1);
    QVERIFY(log.contains(QStringLiteral("hit cfgData mouduleId: 71297")));
    // The parameters no longer matter once an entry is kept: an empty map would select "quor", yet
    // the "vexo" entry comes back.
    QCOMPARE(handle.getCopilotEntryConfig(noParams), map(R"({"title": "presentation"})"));
    // No component is named here either, so this value shows that the waiting load read the common
    // configuration of "vexo" together with its entry.
    QCOMPARE(handle.getCommonConfig(), map(R"({"of": "presentation"})"));
}

void KRcscombHandleTest::reportOfAnotherProjectReadsNothing()
{
    RcscombFixture fixture;
    fixture.setProject(128, {entry(61296, R"({"title": "t"})")});
    LogCapture log;
    Handle handle;
    QSignalSpy changed(&handle, &KRcscombHandle::sigRcsEntryConfigChanged);
    // Leaves the handle waiting for project 128, the state in which a report with a foreign id
    // could trigger a load.
    QCOMPARE(handle.getCopilotEntryConfig(noParams), QVariantMap());

    // The slot is called by name, and on the same thread it runs before invokeMethod returns. The
    // result is checked because a wrong slot name or argument type would yield false and the test
    // would exercise nothing.
    QVERIFY(QMetaObject::invokeMethod(&handle, "onRcsCfgInited", Q_ARG(qint64, 4711)));
    QVERIFY(log.contains(QStringLiteral("KRcscombHandle::onRcsCfgInited, warning: project [128] get an unexpect id: [4711]")));
    QCOMPARE(changed.count(), 0);
    QVERIFY(!log.contains(QStringLiteral("hit cfgData")));
    // The stray report did not count as readiness: project 128 is still not ready, so the answer
    // stays empty.
    QCOMPARE(handle.getCopilotEntryConfig(noParams), QVariantMap());
}

void KRcscombHandleTest::twoQueriesBeforeReadiness()
{
    RcscombFixture fixture;
    fixture.setProject(128, {entry(61296, R"({"title": "t"})")});
    setCommon(fixture, 41486, R"({"common_cfg": {"a": 1}})");
    LogCapture log;
    Handle handle;
    QSignalSpy changed(&handle, &KRcscombHandle::sigRcsEntryConfigChanged);
    QCOMPARE(handle.getCopilotEntryConfig(noParams), QVariantMap());
    QCOMPARE(handle.getCommonConfig(), QVariantMap());
    // Watches are not merged: the entry query and the common query each add one, although handle
    // and project are the same.
    QCOMPARE(fixture.rcscomb()->watchCount(128), 2);
    QCOMPARE(log.count(QStringLiteral("wait for rcscomb inited")), 2);

    fixture.setReady(128);
    // Both reports must have arrived before the messages are counted, as the counts below are
    // exact.
    QTRY_COMPARE(log.count(QStringLiteral("rcscomb notify inited")), 2);
    // Two reports, each running both waiting loads: one reads, the other three find it read.
    QCOMPARE(log.count(QStringLiteral("hit cfgData mouduleId")), 1);
    QCOMPARE(log.count(QStringLiteral("entry config has inited")), 3);
    QCOMPARE(log.count(QStringLiteral("common config has inited")), 3);
    // The signal comes from the one run that read the entry; the three runs that found it already
    // read emit nothing.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(handle.getCommonConfig(), map(R"({"a": 1})"));
}

// Each row gives the entry module and the common project of one application name. Zero stands for
// a name the tables don't have, and "Quor" gets zero because the lookup is case-sensitive.
void KRcscombHandleTest::applicationIdentifiers_data()
{
    QTest::addColumn<QString>("application");
    QTest::addColumn<qint64>("entryModule");
    QTest::addColumn<qint64>("common");
    QTest::addRow("lumo") << QStringLiteral("lumo") << qint64(61295) << qint64(41374);
    QTest::addRow("quor") << QStringLiteral("quor") << qint64(61296) << qint64(41486);
    QTest::addRow("vexo") << QStringLiteral("vexo") << qint64(61297) << qint64(41487);
    QTest::addRow("zint") << QStringLiteral("zint") << qint64(61298) << qint64(41488);
    QTest::addRow("unknown") << QStringLiteral("writer") << qint64(0) << qint64(0);
    QTest::addRow("letter case counts") << QStringLiteral("Quor") << qint64(0) << qint64(0);
}

// An empty component makes the lookup use the application name. No fixture is needed, since the
// identifiers don't depend on the component being ready.
void KRcscombHandleTest::applicationIdentifiers()
{
    QFETCH(QString, application);
    QFETCH(qint64, entryModule);
    QFETCH(qint64, common);
    Handle handle(true, application);
    QCOMPARE(handle.getRcscombCfgEntryModuleId(QString()), entryModule);
    QCOMPARE(handle.getRcscombCommonCfgId(QString()), common);
}

// A named component wins over the application name: the application is "lumo", yet "vexo" gives
// 61297 and "zint" gives 41488.
void KRcscombHandleTest::componentParameterChoosesTheTables()
{
    RcscombFixture fixture;
    fixture.setProject(128, {entry(61295, R"({"title": "lumo"})"), entry(61297, R"({"title": "vexo"})")});
    fixture.setReady(128);
    Handle handle(true, QStringLiteral("lumo"));
    QCOMPARE(handle.getRcscombCfgEntryModuleId(QStringLiteral("vexo")), qint64(61297));
    QCOMPARE(handle.getRcscombCommonCfgId(QStringLiteral("zint")), qint64(41488));
    // The project also holds the entry of "lumo", so using the application name by mistake would
    // return that title.
    QCOMPARE(handle.getCopilotEntryConfig(QVariantMap{{QStringLiteral("component"), QStringLiteral("vexo")}}), map(R"({"title": "vexo"})"));
}

// An unknown name gets identifier 0, which matches no node and no project here, so both reads end
// in a warning and an empty map although the component is ready.
void KRcscombHandleTest::unknownApplicationReadsNothing()
{
    RcscombFixture fixture;
    fixture.setProject(128, {entry(61296, R"({"title": "t"})")});
    fixture.setReady(128);
    LogCapture log;
    Handle handle(true, QStringLiteral("writer"));
    QCOMPARE(handle.getCopilotEntryConfig(noParams), QVariantMap());
    QCOMPARE(handle.getCommonConfig(), QVariantMap());
    QVERIFY(log.contains(QStringLiteral("KRcscombHandle::queryCopilotEntryConfig, warning: rcsConfigurationData is null")));
    QVERIFY(log.contains(QStringLiteral("KRcscombHandle::loadRcsCfgData, warning: rcsConfigurationData is null")));
}

// An empty application name fails the lookup even when the component is one the tables know:
// "quor" would give 61296, but the result is 0.
void KRcscombHandleTest::emptyApplicationName()
{
    RcscombFixture fixture;
    fixture.setProject(128, {entry(61296, R"({"title": "t"})")});
    fixture.setReady(128);
    LogCapture log;
    Handle handle(true, QString());
    QCOMPARE(handle.getRcscombCfgEntryModuleId(QStringLiteral("quor")), qint64(0));
    QVERIFY(log.contains(QStringLiteral("KRcscombHandle::getRcscombCfgEntryModuleId, warning: get entry cofig id failure")));
    // Removes the message of the direct call, so that the next check can be met only by the lookup
    // inside the query.
    log.clear();
    QCOMPARE(handle.getCopilotEntryConfig(noParams), QVariantMap());
    QVERIFY(log.contains(QStringLiteral("get entry cofig id failure")));
}

// The rows follow the read step by step: find the module, take its children, take the first child,
// then require that child to be valid and a module. Each row breaks one step and expects that
// step's warning.
void KRcscombHandleTest::unusableEntryIsTriedAgain_data()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<QString>("warning");
    QTest::addRow("no module") << QStringLiteral("missing") << QStringLiteral("warning: rcsConfigurationData is null");
    QTest::addRow("no children") << QStringLiteral("empty") << QStringLiteral("warning: rcsValueMapChilds is empty");
    QTest::addRow("null first child") << QStringLiteral("null") << QStringLiteral("warning: cfgData is null");
    QTest::addRow("group as first child") << QStringLiteral("group")
                                          << QStringLiteral(
                                                 "warning: curr first of rcsConfigurationDatas is not usable, isValid: 1, isModule: 0");
    QTest::addRow("invalid first child") << QStringLiteral("invalid")
                                         << QStringLiteral(
                                                "warning: curr first of rcsConfigurationDatas is not usable, isValid: 0, isModule: 1");
}

// A failed read is not kept and not announced, so the same handle can succeed once the component
// holds a usable entry.
void KRcscombHandleTest::unusableEntryIsTriedAgain()
{
    QFETCH(QString, shape);
    QFETCH(QString, warning);
    // The content itself is good, so what makes a row unusable is the position or the state of the
    // node that holds it.
    const QJsonObject content = RcscombFixture::json(R"({"title": "t"})");
    Nodes nodes;
    // "missing" matches no branch and leaves the project without nodes. In the "null" shape a
    // usable module follows the null child, and in the "group" shape one lies a level deeper; the
    // empty answer shows that the read neither skips ahead nor descends.
    if (shape == QLatin1String("empty"))
        nodes.append(KRcscombData::group(61296, {}));
    else if (shape == QLatin1String("null"))
        nodes.append(KRcscombData::group(61296, {KRcscombData::Ptr(), RcscombFixture::module(1, content)}));
    else if (shape == QLatin1String("group"))
        nodes.append(KRcscombData::group(61296, {KRcscombData::group(1, {RcscombFixture::module(2, content)})}));
    else if (shape == QLatin1String("invalid"))
        nodes.append(KRcscombData::group(61296, {RcscombFixture::module(1, content, false)}));

    RcscombFixture fixture;
    fixture.setProject(128, nodes);
    fixture.setReady(128);
    LogCapture log;
    Handle handle;
    QSignalSpy changed(&handle, &KRcscombHandle::sigRcsEntryConfigChanged);
    QCOMPARE(handle.getCopilotEntryConfig(noParams), QVariantMap());
    QVERIFY2(log.contains(QStringLiteral("KRcscombHandle::queryCopilotEntryConfig, ") + warning),
             qPrintable(log.texts().join(QLatin1Char('\n'))));
    QCOMPARE(changed.count(), 0);

    // Replacing the nodes is enough: the component stays ready and the next query reads it
    // directly.
    fixture.setProject(128, {entry(61296, R"({"title": "later"})")});
    QCOMPARE(handle.getCopilotEntryConfig(noParams), map(R"({"title": "later"})"));
    QCOMPARE(changed.count(), 1);
}

// The last column tells whether a second call reads again. It does as long as no values were
// found. Once the first node has values, the read counts as done, even if "common_cfg" is missing,
// null or not an object.
void KRcscombHandleTest::commonConfigurationIsReadOnce_data()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<bool>("readAgain");
    QTest::addRow("no project") << QStringLiteral("missing") << QStringLiteral("warning: rcsConfigurationData is null") << true;
    QTest::addRow("no children") << QStringLiteral("empty") << QStringLiteral("warning: rcsValueMapChilds is empty") << true;
    QTest::addRow("null first child") << QStringLiteral("null") << QStringLiteral("warning: cfgData is null") << true;
    QTest::addRow("no values") << QStringLiteral("no values") << QStringLiteral("warning: rootMap is empty") << true;
    QTest::addRow("common_cfg missing") << QStringLiteral("no common") << QStringLiteral("warning: commonCfgValue is null") << false;
    QTest::addRow("common_cfg null") << QStringLiteral("null common") << QStringLiteral("warning: commonCfgValue is null") << false;
    QTest::addRow("common_cfg not an object") << QStringLiteral("array common") << QString() << false;
}

// Reads once with the row's shape, then installs a good configuration and reads again. The second
// answer shows whether the first read was final.
void KRcscombHandleTest::commonConfigurationIsReadOnce()
{
    QFETCH(QString, shape);
    QFETCH(QString, warning);
    QFETCH(bool, readAgain);
    RcscombFixture fixture;
    // "missing" matches no branch, so project 41486 does not exist for the first call.
    if (shape == QLatin1String("empty"))
        fixture.setProject(41486, {});
    else if (shape == QLatin1String("null"))
        fixture.setProject(41486, {KRcscombData::Ptr()});
    else if (shape == QLatin1String("no values"))
        setCommon(fixture, 41486, "{}");
    else if (shape == QLatin1String("no common"))
        setCommon(fixture, 41486, R"({"other": 1})");
    else if (shape == QLatin1String("null common"))
        setCommon(fixture, 41486, R"({"common_cfg": null})");
    else if (shape == QLatin1String("array common"))
        setCommon(fixture, 41486, R"({"common_cfg": [1, 2]})");
    fixture.setReady(128);

    LogCapture log;
    Handle handle;
    QCOMPARE(handle.getCommonConfig(), QVariantMap());
    // The row with an array has no warning to look for: its value is present, but yields an empty
    // map.
    if (!warning.isEmpty())
        QVERIFY2(log.contains(warning), qPrintable(log.texts().join(QLatin1Char('\n'))));

    setCommon(fixture, 41486, R"({"common_cfg": {"a": 1}})");
    // Without clearing, the last check could be met by a message from the first call.
    log.clear();
    QCOMPARE(handle.getCommonConfig(), readAgain ? map(R"({"a": 1})") : QVariantMap());
    // The "has inited" message marks a call that was answered from the kept result, the opposite
    // of reading again.
    QCOMPARE(log.contains(QStringLiteral("common config has inited")), !readAgain);
}

void KRcscombHandleTest::commonConfigurationConversion()
{
    using V = KRcscombValue;
    // Built by hand to place null pointers at three depths. They are dropped from objects and
    // arrays alike: both "gone" keys vanish, and the three-item list becomes [1, "two"], so later
    // items move up.
    const V::Ptr common = V::object({
        {QStringLiteral("flag"), V::boolean(true)},
        {QStringLiteral("limit"), V::number(4000)},
        {QStringLiteral("name"), V::string(QStringLiteral("x"))},
        {QStringLiteral("gone"), V::Ptr()},
        {QStringLiteral("nested"),
         V::object({{QStringLiteral("gone"), V::Ptr()},
                    {QStringLiteral("list"), V::array({V::number(1), V::Ptr(), V::string(QStringLiteral("two"))})}})},
    });
    RcscombFixture fixture;
    // The node's id is 1 here and not 41487: the common configuration is taken from the first
    // node, whatever its id.
    fixture.setProject(41486, {KRcscombData::module(1, {{QStringLiteral("common_cfg"), common}})});
    fixture.setReady(128);
    Handle handle;
    QCOMPARE(handle.getCommonConfig(), map(R"({"flag": true, "limit": 4000, "name": "x", "nested": {"list": [1, "two"]}})"));

    // On its own a null pointer converts to JSON null; it is left out only inside an object or
    // array.
    QCOMPARE(KRcscombHandle::valueToJson(V::Ptr()), QJsonValue(QJsonValue::Null));
    QCOMPARE(KRcscombHandle::valueToJson(V::number(2.5)), QJsonValue(2.5));
    QCOMPARE(KRcscombHandle::valueToJson(V::array({})), QJsonValue(QJsonArray()));
}

// A scene matches when every condition in its "base_info" is met by the parameters. A condition of
// "default" is also met when the parameter is absent, so B alone finds the second scene, while A
// alone misses the first, which wants M = X.
void KRcscombHandleTest::sceneMatch_data()
{
    QTest::addColumn<QVariantMap>("params");
    QTest::addColumn<QString>("scene");
    const QString key = QStringLiteral("business_key");
    const QString m = QStringLiteral("M");
    QTest::addRow("B alone: second") << QVariantMap{{key, QStringLiteral("B")}} << QStringLiteral("second");
    QTest::addRow("A with M = X: first") << QVariantMap{{key, QStringLiteral("A")}, {m, QStringLiteral("X")}} << QStringLiteral("first");
    QTest::addRow("M = X alone: none") << QVariantMap{{m, QStringLiteral("X")}} << QString();
    QTest::addRow("A alone: none") << QVariantMap{{key, QStringLiteral("A")}} << QString();
    QTest::addRow("B with M = Y: none") << QVariantMap{{key, QStringLiteral("B")}, {m, QStringLiteral("Y")}} << QString();
    // Passing the word "default" itself is plain equality and matches as well; another value such
    // as Y does not.
    QTest::addRow("B with M = default: second")
        << QVariantMap{{key, QStringLiteral("B")}, {m, QStringLiteral("default")}} << QStringLiteral("second");
    QTest::addRow("component named") << QVariantMap{{QStringLiteral("component"), QStringLiteral("quor")}, {key, QStringLiteral("B")}}
                                     << QStringLiteral("second");
    // The scene list below is stored under "quor" alone, so naming "lumo" finds no scenes to
    // compare.
    QTest::addRow("other component") << QVariantMap{{QStringLiteral("component"), QStringLiteral("lumo")}, {key, QStringLiteral("B")}}
                                     << QString();
    QTest::addRow("nothing") << QVariantMap() << QString();
}

void KRcscombHandleTest::sceneMatch()
{
    QFETCH(QVariantMap, params);
    QFETCH(QString, scene);
    RcscombFixture fixture;
    // Module 45732 maps a component to its scene ids. For "quor" these are 1 and 2, the ids of the
    // groups that follow, and each group's child holds the conditions together with the scene's
    // content.
    fixture.setProject(
        128,
        {
            RcscombFixture::module(45732, RcscombFixture::json(R"({"quor": {"scene_id_list": [1, 2]}})")),
            RcscombFixture::groupOf(1, 11, RcscombFixture::json(R"({"base_info": {"business_key": "A", "M": "X"}, "scene": "first"})")),
            RcscombFixture::groupOf(2, 12,
                                    RcscombFixture::json(R"({"base_info": {"business_key": "B", "M": "default"}, "scene": "second"})")),
        });
    fixture.setReady(128);
    Handle handle;
    const QVariantMap config = handle.getCopilotSceneConfig(params);
    // A missing key reads as an empty string, so this line covers the rows without a match too;
    // the else branch then requires the whole map to be empty.
    QCOMPARE(config.value(QStringLiteral("scene")).toString(), scene);
    // The conditions are not stripped: the caller gets the scene's whole content.
    if (!scene.isEmpty())
        QVERIFY(config.contains(QStringLiteral("base_info")));
    else
        QCOMPARE(config, QVariantMap());
}

// The scene's conditions come first and the caller's parameters second. With no conditions nothing
// can fail, whatever the parameters are.
void KRcscombHandleTest::sceneWithoutConditionsMatchesEverything()
{
    QVERIFY(KRcscombHandle::sceneMatches(QVariantMap(), QVariantMap()));
    QVERIFY(KRcscombHandle::sceneMatches(QVariantMap(), map(R"({"business_key": "A"})")));
    QVERIFY(KRcscombHandle::sceneMatches(map(R"({"n": 5})"), QVariantMap{{QStringLiteral("n"), 5}})); // 5 and 5.0
    // An absent parameter fails an ordinary condition; the next line shows that "default" is the
    // exception.
    QVERIFY(!KRcscombHandle::sceneMatches(map(R"({"n": 5})"), QVariantMap()));
    QVERIFY(KRcscombHandle::sceneMatches(map(R"({"n": "default"})"), QVariantMap()));
}

// An empty scene answer is not kept, so the same parameters are looked up again, whereas a scene
// that was found is returned from then on without asking the component.
void KRcscombHandleTest::emptySceneAnswerIsAskedAgain()
{
    RcscombFixture fixture;
    // The component is ready but has no project 128, so the first answer is empty because nothing
    // matches, not because the handle is waiting.
    fixture.setReady(128);
    Handle handle;
    const QVariantMap params{{QStringLiteral("business_key"), QStringLiteral("k")}};
    QCOMPARE(handle.getCopilotSceneConfig(params), QVariantMap());

    const Nodes scenes{RcscombFixture::module(45732, RcscombFixture::json(R"({"quor": {"scene_id_list": [1]}})")),
                       RcscombFixture::groupOf(1, 11, RcscombFixture::json(R"({"base_info": {"business_key": "k"}, "v": 1})"))};
    fixture.setProject(128, scenes);
    QCOMPARE(handle.getCopilotSceneConfig(params), map(R"({"base_info": {"business_key": "k"}, "v": 1})"));

    // Found once, kept: later changes of the component are not read.
    fixture.setProject(128, {});
    // The project is empty by now, so this answer can only come from what the handle kept.
    QCOMPARE(handle.getCopilotSceneConfig(params), map(R"({"base_info": {"business_key": "k"}, "v": 1})"));
}

// Creates the application before the test object, which the event processing in these tests needs.
// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
TOVI_TEST_MAIN(KRcscombHandleTest)
#include "krcscombhandletest.moc"
