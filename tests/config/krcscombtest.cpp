// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "rcscombfixture.h"

#include <lumolite/krcscomb.h>

#include "tovitestmain.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Notes the reported project identifiers in order of arrival, so a test can check both how often a
// watch ran and for which project.
class WatchReceiver : public QObject
{
    Q_OBJECT
public:
    QList<qint64> inited;

public Q_SLOTS:
    void onInited(qint64 projectId) { inited.append(projectId); }
    // An existing slot with an unsuitable parameter, needed by refusedWatches.
    void onText(const QString &) { }
};

// Returns the path of a new file with this content, or an empty string if it could not be written.
// The counter runs across all tests, so names do not repeat. The file is closed when the function
// returns, so the content is complete for the reader; it disappears together with dir.
QString writeFile(const QTemporaryDir &dir, const QByteArray &content)
{
    static int serial = 0;
    const QString path = dir.filePath(QStringLiteral("rcscomb%1.json").arg(++serial));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return QString();
    return path;
}

} // namespace

class KRcscombTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs first: the component is created here and loads the file named in the environment.
    void initialisesAfterConstructionFromTheNamedFile();

    void descriptionNodes();
    void brokenDescriptionKeepsTheProjects_data();
    void brokenDescriptionKeepsTheProjects();
    void watchRunsOnceWhenItsProjectFinishes();
    void watchAfterReadinessRunsAtOnce();
    void loadFinishesEveryProject();
    void refusedWatches_data();
    void refusedWatches();
    void watchOfDestroyedReceiverIsDropped();
    void valueKinds();
};

void KRcscombTest::initialisesAfterConstructionFromTheNamedFile()
{
    QVERIFY(!qEnvironmentVariableIsEmpty("TOVI_RCSCOMB_FILE"));
    KRcscomb *rcscomb = KRcscomb::getInstance();
    // Creating the instance does not load the file yet. That happens once the event loop runs,
    // which leaves room to register a watch first.
    QVERIFY(!rcscomb->hasLoadFinished());
    QVERIFY(!rcscomb->hasInitFinished(128));
    QVERIFY(!rcscomb->getData(128));

    WatchReceiver receiver;
    // The leading "1" is what Qt's SLOT() macro puts before a signature.
    QVERIFY(rcscomb->addInitFinishedWatch(128, &receiver, "1onInited(qint64)"));
    QTRY_VERIFY(rcscomb->hasLoadFinished());
    QVERIFY(rcscomb->hasInitFinished(128));
    QVERIFY(rcscomb->hasInitFinished(4242)); // finished as well, without data
    // Although 4242 has finished too, the receiver hears only of the project it watches.
    QTRY_COMPARE(receiver.inited, QList<qint64>{128});

    const KRcscombData::Ptr entry = rcscomb->getData(128, 61296);
    QVERIFY(entry);
    QVERIFY(entry->isGroup());
    QCOMPARE(entry->children().size(), 1);
    QCOMPARE(entry->children().first()->id(), qint64(7001));
    QCOMPARE(entry->children().first()->toJson().toObject().value(QStringLiteral("entry_title")).toString(),
             QStringLiteral("Ask the assistant"));
    QVERIFY(!rcscomb->getData(4242));
    QVERIFY(!rcscomb->getData(128, 4242));
}

void KRcscombTest::descriptionNodes()
{
    RcscombFixture fixture;
    QTemporaryDir dir;
    const QString path = writeFile(dir, R"({"projects": [
        {"id": 7, "nodes": [
            {"id": 10, "children": [
                {"id": 11, "group": true, "children": [{"id": 12, "values": {"deep": 1}}]},
                {"id": 13, "valid": false, "values": {"flag": true}}
            ]},
            {"id": 20, "group": false, "values": {"b": false, "n": 2.5, "s": "x", "o": {"k": null, "m": 1}, "a": [1, null, "y"], "gone": null}}
        ]},
        {"id": 8}
    ]})");
    QString error;
    QVERIFY2(fixture.rcscomb()->loadFile(path, &error), qPrintable(error));

    const KRcscombData::Ptr root = fixture.rcscomb()->getData(7);
    QVERIFY(root);
    // The root is a group made for the project itself: it carries the identifier 7 and has the
    // top-level nodes 10 and 20 as children.
    QCOMPARE(root->id(), qint64(7));
    QVERIFY(root->isGroup());
    QCOMPARE(root->children().size(), 2);
    QVERIFY(fixture.rcscomb()->getData(8));
    // A project without "nodes" still has a root, just without children.
    QVERIFY(fixture.rcscomb()->getData(8)->children().isEmpty());

    // Node 12 lies two levels below the top, under 10 and 11, so the lookup covers the whole tree.
    // It states neither "valid" nor "group" and comes out as a valid module.
    const KRcscombData::Ptr deep = fixture.rcscomb()->getData(7, 12);
    QVERIFY(deep);
    QVERIFY(!deep->isGroup());
    QVERIFY(deep->isValid());
    QVERIFY(fixture.rcscomb()->getData(7, 11)->isGroup());
    QVERIFY(!fixture.rcscomb()->getData(7, 13)->isValid());
    QVERIFY(!fixture.rcscomb()->getData(8, 12)); // identifiers belong to their project

    const KRcscombData::Ptr values = fixture.rcscomb()->getData(7, 20);
    const KRcscombData::ValueMap map = values->valueMap();
    // Null entries still count here: "gone" is a key with a null pointer, "o" keeps both members
    // and "a" all three elements. Code that walks these containers has to check the pointers.
    QCOMPARE(map.size(), 6);
    QVERIFY(map.contains(QStringLiteral("gone")));
    QVERIFY(!map.value(QStringLiteral("gone")));
    QCOMPARE(map.value(QStringLiteral("o"))->toObject().size(), 2);
    QCOMPARE(map.value(QStringLiteral("a"))->toArray().size(), 3);
    // Null values and elements are left out of the JSON forms.
    const QByteArray expected = R"({"a":[1,"y"],"b":false,"n":2.5,"o":{"m":1},"s":"x"})";
    QCOMPARE(values->toText().toUtf8(), expected);
    QCOMPARE(values->toJson(), QJsonValue(QJsonDocument::fromJson(expected).object()));
}

void KRcscombTest::brokenDescriptionKeepsTheProjects_data()
{
    // Each row breaks one rule of the description. Identifiers must be JSON numbers that are whole
    // and fit the integer type, so 2.5, 1e300 and "2" are refused, and a project may appear only
    // once.
    QTest::addColumn<QByteArray>("content");
    QTest::addRow("not JSON") << QByteArray("{\"projects\": [");
    QTest::addRow("no projects") << QByteArray(R"({"project": []})");
    QTest::addRow("project without id") << QByteArray(R"({"projects": [{"nodes": []}]})");
    QTest::addRow("fractional node id") << QByteArray(R"({"projects": [{"id": 1, "nodes": [{"id": 2.5}]}]})");
    QTest::addRow("huge node id") << QByteArray(R"({"projects": [{"id": 1, "nodes": [{"id": 1e300}]}]})");
    QTest::addRow("text node id") << QByteArray(R"({"projects": [{"id": 1, "nodes": [{"id": "2"}]}]})");
    QTest::addRow("group not boolean") << QByteArray(R"({"projects": [{"id": 1, "nodes": [{"id": 2, "group": 1}]}]})");
    QTest::addRow("values not object") << QByteArray(R"({"projects": [{"id": 1, "nodes": [{"id": 2, "values": [1]}]}]})");
    QTest::addRow("child not object") << QByteArray(R"({"projects": [{"id": 1, "nodes": [{"id": 2, "children": [3]}]}]})");
    QTest::addRow("nodes not array") << QByteArray(R"({"projects": [{"id": 1, "nodes": {}}]})");
    QTest::addRow("project twice") << QByteArray(R"({"projects": [{"id": 1}, {"id": 1}]})");
}

void KRcscombTest::brokenDescriptionKeepsTheProjects()
{
    QFETCH(QByteArray, content);
    RcscombFixture fixture;
    // Project 3 is in place before the load and is not mentioned in the broken files, so it shows
    // whether a failed load touches existing data.
    fixture.setProject(3, {RcscombFixture::module(30, RcscombFixture::json(R"({"kept": true})"))});
    WatchReceiver receiver;
    QVERIFY(fixture.rcscomb()->addInitFinishedWatch(3, &receiver, "onInited(qint64)"));

    QTemporaryDir dir;
    QString error;
    QVERIFY(!fixture.rcscomb()->loadFile(writeFile(dir, content), &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(fixture.rcscomb()->getData(3, 30));
    // In several rows project 1 itself is well formed and the error lies deeper, yet nothing of it
    // is taken over: a description is accepted as a whole or not at all.
    QVERIFY(!fixture.rcscomb()->getData(1));
    // Nobody is left waiting for a configuration that will not come.
    QVERIFY(fixture.rcscomb()->hasInitFinished(3));
    QTRY_COMPARE(receiver.inited, QList<qint64>{3});
}

void KRcscombTest::watchRunsOnceWhenItsProjectFinishes()
{
    RcscombFixture fixture;
    WatchReceiver receiver;
    QVERIFY(fixture.rcscomb()->addInitFinishedWatch(128, &receiver, "1onInited(qint64)"));
    // The same slot again, this time without the leading "1". Both spellings are accepted, and the
    // two watches are not merged, so the receiver hears twice.
    QVERIFY(fixture.rcscomb()->addInitFinishedWatch(128, &receiver, "onInited(qint64)"));
    QCOMPARE(fixture.rcscomb()->watchCount(128), 2);

    fixture.setReady(60);
    QVERIFY(fixture.rcscomb()->hasInitFinished(60));
    QVERIFY(!fixture.rcscomb()->hasInitFinished(128));
    QCoreApplication::processEvents();
    QVERIFY(receiver.inited.isEmpty());

    fixture.setReady(128);
    // The watches are gone as soon as the project is reported, before their calls have run; a
    // repeated setReady(128) therefore finds nothing to deliver.
    QCOMPARE(fixture.rcscomb()->watchCount(128), 0);
    QVERIFY(receiver.inited.isEmpty()); // delivered queued, not inside the report
    QTRY_COMPARE(receiver.inited, (QList<qint64>{128, 128}));
    fixture.setReady(128);
    QCoreApplication::processEvents();
    QCOMPARE(receiver.inited.size(), 2);
}

void KRcscombTest::watchAfterReadinessRunsAtOnce()
{
    RcscombFixture fixture;
    fixture.setReady(60);
    WatchReceiver receiver;
    QVERIFY(fixture.rcscomb()->addInitFinishedWatch(60, &receiver, "1onInited(qint64)"));
    // The project has already finished, so the watch is not kept in the list; its call is made
    // without a further report.
    QCOMPARE(fixture.rcscomb()->watchCount(60), 0);
    QTRY_COMPARE(receiver.inited, QList<qint64>{60});
}

void KRcscombTest::loadFinishesEveryProject()
{
    RcscombFixture fixture;
    WatchReceiver receiver;
    QVERIFY(fixture.rcscomb()->addInitFinishedWatch(128, &receiver, "1onInited(qint64)"));
    QVERIFY(fixture.rcscomb()->addInitFinishedWatch(60, &receiver, "1onInited(qint64)"));
    QTemporaryDir dir;
    // The list of projects is empty, yet the load finishes 128 and 60 as well, so that their
    // watches do not wait for data that the description does not hold.
    QVERIFY(fixture.rcscomb()->loadFile(writeFile(dir, R"({"projects": []})")));
    QVERIFY(fixture.rcscomb()->hasLoadFinished());
    QTRY_COMPARE(receiver.inited.size(), 2);
    // Compared as sets, because the order between different projects is not part of what is
    // checked.
    QCOMPARE(QSet<qint64>(receiver.inited.cbegin(), receiver.inited.cend()), (QSet<qint64>{128, 60}));

    // Clearing also takes back the readiness that the load gave to projects without data.
    fixture.rcscomb()->clear();
    QVERIFY(!fixture.rcscomb()->hasLoadFinished());
    QVERIFY(!fixture.rcscomb()->hasInitFinished(128));
}

void KRcscombTest::refusedWatches_data()
{
    QTest::addColumn<bool>("withReceiver");
    QTest::addColumn<QByteArray>("signature");
    QTest::addRow("no receiver") << false << QByteArray("1onInited(qint64)");
    QTest::addRow("no such slot") << true << QByteArray("1onMissing(qint64)");
    // The slot exists, but it takes a text where the project identifier is passed.
    QTest::addRow("wrong parameter") << true << QByteArray("1onText(QString)");
    QTest::addRow("empty signature") << true << QByteArray();
}

void KRcscombTest::refusedWatches()
{
    QFETCH(bool, withReceiver);
    QFETCH(QByteArray, signature);
    RcscombFixture fixture;
    WatchReceiver receiver;
    QVERIFY(!fixture.rcscomb()->addInitFinishedWatch(128, withReceiver ? &receiver : nullptr, signature.constData()));
    // A refused watch leaves no entry behind.
    QCOMPARE(fixture.rcscomb()->watchCount(128), 0);
}

void KRcscombTest::watchOfDestroyedReceiverIsDropped()
{
    RcscombFixture fixture;
    auto *gone = new WatchReceiver;
    WatchReceiver alive;
    QVERIFY(fixture.rcscomb()->addInitFinishedWatch(128, gone, "1onInited(qint64)"));
    QVERIFY(fixture.rcscomb()->addInitFinishedWatch(128, &alive, "1onInited(qint64)"));
    // The receiver goes away while its watch is still registered. The report must pass over it and
    // still reach the second receiver, which was registered after it.
    delete gone;
    fixture.setReady(128);
    QTRY_COMPARE(alive.inited, QList<qint64>{128});
}

void KRcscombTest::valueKinds()
{
    // The numbers are fixed here, so inserting or reordering a kind makes this test fail.
    QCOMPARE(int(KRcscombValue::Boolean), 0);
    QCOMPARE(int(KRcscombValue::Number), 1);
    QCOMPARE(int(KRcscombValue::String), 2);
    QCOMPARE(int(KRcscombValue::Object), 3);
    QCOMPARE(int(KRcscombValue::Array), 4);

    const KRcscombValue::Ptr coarse = KRcscombValue::number(3.0, 0.01);
    QCOMPARE(coarse->kind(), KRcscombValue::Number);
    QCOMPARE(coarse->tolerance(), 0.01);
    // JSON has no place for a tolerance, so a number read from it gets the default, while number()
    // can be given its own, such as 0.01.
    QCOMPARE(KRcscombValue::fromJson(QJsonValue(4.0))->tolerance(), KRcscombValue::defaultTolerance());
    QVERIFY(KRcscombValue::defaultTolerance() > 0);
    QCOMPARE(KRcscombValue::fromJson(QJsonValue(true))->kind(), KRcscombValue::Boolean);
    QCOMPARE(KRcscombValue::fromJson(QJsonValue(QStringLiteral("t")))->toString(), QStringLiteral("t"));
    // JSON null becomes a null pointer and not a value of some kind; a member that is absent gives
    // a null pointer too.
    QVERIFY(!KRcscombValue::fromJson(QJsonValue()));
    const KRcscombValue::Ptr object = KRcscombValue::fromJson(RcscombFixture::json(R"({"list": [1, 2]})"));
    QCOMPARE(object->kind(), KRcscombValue::Object);
    QCOMPARE(object->member(QStringLiteral("list"))->kind(), KRcscombValue::Array);
    QVERIFY(!object->member(QStringLiteral("absent")));
}

TOVI_TEST_MAIN(KRcscombTest)
#include "krcscombtest.moc"
