// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "tovicfggetter.h"
#include "krcscombproject.h"
#include "toviclientmgr.h"
#include "tovirequestnotify.h"

#include <lumort/lumocmc.h>

#include "logcapture.h"
#include "rcscombfixture.h"
#include "tovitestmain.h"

#include <QSignalSpy>
#include <QTest>

namespace {

const QVariantMap noParams;

// Expected maps are written as JSON and converted by Qt, so nested objects become nested
// QVariantMaps and compare by content.
QVariantMap map(const char *json)
{
    return RcscombFixture::json(json).toVariantMap();
}

// The application's configuration under both projects, so that it is found whichever project the
// installation reads.
void setConfiguration(RcscombFixture &fixture, const char *entryJson)
{
    // Each project names its scenes in a module of its own: 45732 in the supported one, 42860 in
    // the legacy one. Either list leads to group 5, whose record answers to the business key "k".
    for (qint64 project : {KRcscombProject::SupportedProjectId, KRcscombProject::LegacyProjectId}) {
        const qint64 sceneList = project == KRcscombProject::SupportedProjectId ? 45732 : 42860;
        fixture.setProject(project,
                           {
                               RcscombFixture::groupOf(61296, 7001, RcscombFixture::json(entryJson)),
                               RcscombFixture::module(sceneList, RcscombFixture::json(R"({"quor": {"scene_id_list": [5]}})")),
                               RcscombFixture::groupOf(5, 7005, RcscombFixture::json(R"({"base_info": {"business_key": "k"}, "s": 1})")),
                           });
        // Readiness comes after the nodes, so whoever reacts to it already finds the data.
        fixture.setReady(project);
    }
    // The common configuration sits in a project of its own, outside the choice between the two
    // above. Queries return the inner object, {"c": true}, without the common_cfg level.
    fixture.setProject(41486, {RcscombFixture::module(1, RcscombFixture::json(R"({"common_cfg": {"c": true}})"))});
}

} // namespace

class ToviCfgGetterTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void projectSupport_data();
    void projectSupport();
    void firstAnswerHoldsForTheProcess();
    void entryChangeIsReemittedOnce();
    void listenersHearTheEntryOnceThroughARequestChannel();
    // Ends the application's configuration: runs last.
    void queriesAfterAboutToQuitAreEmpty();
};

// The name equals the component key "quor" in the scene list that setConfiguration writes. One
// scene query below gives a business key but no component.
void ToviCfgGetterTest::initTestCase()
{
    QCoreApplication::setApplicationName(QStringLiteral("quor"));
}

// Support needs three things at once: the switch on, a library that loads and has the entry point,
// and 128 among the projects it serves. Each failing row breaks one of them and keeps the others
// intact. Empty servedProjects means that the variable is unset, not that nothing is served.
void ToviCfgGetterTest::projectSupport_data()
{
    QTest::addColumn<bool>("switchedOn");
    QTest::addColumn<QString>("library");
    QTest::addColumn<QByteArray>("servedProjects");
    QTest::addColumn<bool>("supported");
    const QString installed = KRcscombProject::libraryPath();
    QTest::addRow("switched off") << false << installed << QByteArray() << false;
    QTest::addRow("library serves 128") << true << installed << QByteArray() << true;
    QTest::addRow("library serves 60 only") << true << installed << QByteArray("60") << false;
    QTest::addRow("library serves 60 and 128") << true << installed << QByteArray("60, 128") << true;
    QTest::addRow("no library") << true << QStringLiteral("./addons/krcscomb/absent.so") << QByteArray() << false;
    QTest::addRow("library without supportProject") << true << QStringLiteral(TOVI_LIBRARY_WITHOUT_ENTRY) << QByteArray() << false;
}

void ToviCfgGetterTest::projectSupport()
{
    QFETCH(bool, switchedOn);
    QFETCH(QString, library);
    QFETCH(QByteArray, servedProjects);
    QFETCH(bool, supported);
    lumocmc::setSupport(QStringLiteral("Rcscomb"), switchedOn);
    if (servedProjects.isEmpty())
        qunsetenv("KRCSCOMB_SUPPORTED_PROJECTS");
    else
        qputenv("KRCSCOMB_SUPPORTED_PROJECTS", servedProjects);
    // The probe is called directly because isSupported() keeps its first answer and would give
    // every row the same result.
    QCOMPARE(KRcscombProject::probeSupport(library), supported);
    // The variable and the switch belong to the whole process, so both are put back before later
    // tests.
    qunsetenv("KRCSCOMB_SUPPORTED_PROJECTS");
    lumocmc::reset();
}

void ToviCfgGetterTest::firstAnswerHoldsForTheProcess()
{
    const bool first = KRcscombProject::isSupported();
    // The switch is turned against the first answer. If that was true, a new probe now gives false
    // while isSupported() must still say true; the probe proves that the switch really took
    // effect.
    lumocmc::setSupport(QStringLiteral("Rcscomb"), !first);
    QCOMPARE(KRcscombProject::probeSupport(KRcscombProject::libraryPath()), !first);
    QCOMPARE(KRcscombProject::isSupported(), first);
    lumocmc::reset();
}

void ToviCfgGetterTest::entryChangeIsReemittedOnce()
{
    RcscombFixture fixture;
    ToviCfgGetter getter;
    QSignalSpy changed(&getter, &ToviCfgGetter::sigRcsEntryConfigChanged);
    // Asked before any project exists, the getter returns an empty map and gives no notice. The
    // notice has to come later, from the component becoming ready.
    QCOMPARE(getter.getCopilotEntryConfig(noParams), QVariantMap());
    QCOMPARE(changed.count(), 0);

    setConfiguration(fixture, R"({"title": "t"})");
    // The notice may need the event loop, so the check waits for it instead of comparing at once.
    QTRY_COMPARE(changed.count(), 1);
    QCOMPARE(getter.getCopilotEntryConfig(noParams), map(R"({"title": "t"})"));
    QCOMPARE(getter.getCommonConfig(), map(R"({"c": true})"));
    QCOMPARE(getter.getCopilotSceneConfig(QVariantMap{{QStringLiteral("business_key"), QStringLiteral("k")}}),
             map(R"({"base_info": {"business_key": "k"}, "s": 1})"));
    // Both projects were marked ready; running the pending events would bring out a second notice
    // if one were queued.
    QCoreApplication::processEvents();
    QCOMPARE(changed.count(), 1);
}

void ToviCfgGetterTest::listenersHearTheEntryOnceThroughARequestChannel()
{
    RcscombFixture fixture;
    setConfiguration(fixture, R"({"title": "from the channel"})");
    ToviRequestNotify channel;
    QObject receiver;
    int heard = 0;
    QVariantMap entrySeenByListener;
    // The callback queries the channel from inside the notice. The entry must be readable by then,
    // and this nested query must not set off another notice.
    channel.registerConfigChangedCallback(&receiver, [&] {
        ++heard;
        entrySeenByListener = channel.getCopilotEntryConfig(noParams);
    });

    // The configuration was ready before the channel existed, so the listener has been called by
    // the time this query returns, with no event loop run in between.
    QCOMPARE(channel.getCopilotEntryConfig(noParams), map(R"({"title": "from the channel"})"));
    QCOMPARE(heard, 1);
    QCOMPARE(entrySeenByListener, map(R"({"title": "from the channel"})"));
    QCOMPARE(channel.getCommonConfig(), map(R"({"c": true})"));
    QCOMPARE(channel
                 .getCopilotSceneConfig(QVariantMap{{QStringLiteral("component"), QStringLiteral("quor")},
                                                    {QStringLiteral("business_key"), QStringLiteral("k")}})
                 .value(QStringLiteral("s")),
             QVariant(1.0));
    QCOMPARE(channel.getCopilotEntryConfig(noParams), map(R"({"title": "from the channel"})"));
    QCoreApplication::processEvents();
    QCOMPARE(heard, 1);
    // The channel is destroyed after the receiver and the captured locals, so the registration is
    // ended while they still exist.
    channel.unregisterConfigChangedCallback(&receiver, [] {});
}

void ToviCfgGetterTest::queriesAfterAboutToQuitAreEmpty()
{
    RcscombFixture fixture;
    ToviCfgGetter waiting; // its handle waits for the component when the application quits
    QSignalSpy changed(&waiting, &ToviCfgGetter::sigRcsEntryConfigChanged);
    QCOMPARE(waiting.getCopilotEntryConfig(noParams), QVariantMap());
    // Makes sure there is a handle to lose; otherwise the checks after aboutToQuit would prove
    // nothing.
    QVERIFY(waiting.hasCfgHandle());

    // Emits the signal by name while the application keeps running, so the state after it can be
    // examined.
    QVERIFY(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit"));
    QVERIFY(!waiting.hasCfgHandle());
    QVERIFY(!ToviClientMgr::instance()->cfgGetter()->hasCfgHandle());

    setConfiguration(fixture, R"({"title": "too late"})");
    QCoreApplication::processEvents();
    QCOMPARE(changed.count(), 0);

    LogCapture log;
    // The count is taken after the late configuration is in place and summed over both projects,
    // since either may be the one read. An equal sum after the queries shows that they added no
    // watch.
    const int watches = fixture.rcscomb()->watchCount(KRcscombProject::SupportedProjectId) +
        fixture.rcscomb()->watchCount(KRcscombProject::LegacyProjectId);
    QCOMPARE(waiting.getCopilotEntryConfig(noParams), QVariantMap());
    QCOMPARE(waiting.getCommonConfig(), QVariantMap());
    QCOMPARE(waiting.getCopilotSceneConfig(noParams), QVariantMap());
    ToviRequestNotify channel;
    QCOMPARE(channel.getCopilotEntryConfig(noParams), QVariantMap());
    QCOMPARE(channel.getCommonConfig(), QVariantMap());
    // The component is not asked: no handle is left to ask it.
    QVERIFY(log.lines().isEmpty());
    QCOMPARE(fixture.rcscomb()->watchCount(KRcscombProject::SupportedProjectId) +
                 fixture.rcscomb()->watchCount(KRcscombProject::LegacyProjectId),
             watches);
    waiting.releaseCfgHandle(); // a second release does nothing
    QVERIFY(!waiting.hasCfgHandle());
}

TOVI_TEST_MAIN(ToviCfgGetterTest)
#include "tovicfggettertest.moc"
