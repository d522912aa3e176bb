// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "tovireport.h"

#include <lumolite/kcoreapplication.h>
#include <lumolite/kdcinfoc.h>

#include "tovitestmain.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

// Makes reports through ToviReport and reads back what reached the reporting service installed in
// the application. Most tests use the service already there, which records events that are fetched
// here and cleared before each run. Others install a host of their own or none, and put the
// original back before they compare, because later tests reach the service through the same
// application object. The remaining tests call the functions behind a report directly: the summary
// of a final result, the probability and the module version.
KDcInfoC *dcInfo()
{
    return KCoreApplication::instance()->getDcInfo();
}

// The keys that both kinds of report carry, even where the value is empty. The tests add the keys
// of one kind and compare the whole list, so a field added to or dropped from a report has to be
// changed here or in those additions. The order here is free, since the lists are sorted before
// they are compared.
const QStringList kCommonKeys{QStringLiteral("ver"),        QStringLiteral("pb"),         QStringLiteral("component"),
                              QStringLiteral("module"),     QStringLiteral("module_ver"), QStringLiteral("role"),
                              QStringLiteral("request_id"), QStringLiteral("action"),     QStringLiteral("time"),
                              QStringLiteral("size"),       QStringLiteral("use_http"),   QStringLiteral("api_path"),
                              QStringLiteral("api_method"), QStringLiteral("proxy_type")};

// A QHash gives its keys in no fixed order, so they are sorted to make two lists comparable.
QStringList sortedKeys(const QHash<QString, QString> &fields)
{
    QStringList keys = fields.keys();
    keys.sort();
    return keys;
}

// Takes the first list by value, so adding to it leaves the shared constant as it was. A key named
// twice would stay twice and make the comparison fail.
QStringList sortedWith(QStringList keys, const QStringList &more)
{
    keys += more;
    keys.sort();
    return keys;
}

} // namespace

// Qt Test calls initTestCase() once before the other slots and init() before every test function
// and again for each of its data rows.
class ToviReportTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();

    void sendEventCarriesTheRequest_data();
    void sendEventCarriesTheRequest();
    void receiveEventFields();
    void receiveInfoOfAFinalResult_data();
    void receiveInfoOfAFinalResult();
    void eachReportKeepsItsOwnFields();
    void reportMadeWhileTheHostHandlesOne();
    void reportsToAHostThatKeepsNoTable();
    void probabilityDefaultsWithoutRemoteConfiguration();
    void probabilityFromConfiguration_data();
    void probabilityFromConfiguration();
    void nothingIsPostedWithoutReportingService();

    void moduleIdentityOfThisBuild();
    void platformVersion_data();
    void platformVersion();
    void composeModuleVersion_data();
    void composeModuleVersion();
};

void ToviReportTest::initTestCase()
{
    // A report that names no component uses the application name, so it has to be set before the
    // first report is made. The send test expects this name back.
    QCoreApplication::setApplicationName(QStringLiteral("reporthost"));
}

void ToviReportTest::init()
{
    // Empties the record so that tests can count events from zero. It goes through the installed
    // service without a null check, so a test that swaps the service must have put it back by the
    // time it returns.
    dcInfo()->clear();
}

void ToviReportTest::sendEventCarriesTheRequest_data()
{
    QTest::addColumn<QVariant>("ext"); // invalid: no "ext" key
    QTest::addColumn<QString>("invokeType");
    QTest::addColumn<QString>("useHttp");
    QTest::addColumn<QString>("apiPath");
    QTest::addColumn<QString>("apiMethod");

    // The "component" in here is deliberately different from the application name: the report
    // takes the HTTP fields from ext but keeps "reporthost" as its component.
    const QJsonObject ext{{QStringLiteral("use_http"), true},
                          {QStringLiteral("api_path"), QStringLiteral("/api/v5/chat")},
                          {QStringLiteral("api_method"), QStringLiteral("POST")},
                          {QStringLiteral("component"), QStringLiteral("writer")}};
    QTest::addRow("ipc with ext") << QVariant(ext) << "ipc"
                                  << "1"
                                  << "/api/v5/chat"
                                  << "POST";
    // The same content as a QVariantMap instead of a QJsonObject; both forms have to give the same
    // fields.
    QTest::addRow("ext as a variant map") << QVariant(ext.toVariantMap()) << "ipc"
                                          << "1"
                                          << "/api/v5/chat"
                                          << "POST";
    QTest::addRow("local without ext") << QVariant() << "local"
                                       << "0"
                                       << ""
                                       << "";
    QTest::addRow("empty ext") << QVariant(QJsonObject()) << "ipc"
                               << "0"
                               << ""
                               << "";
    // The fields of ext are read independently of one another: a path without "use_http" is still
    // reported, next to "0".
    QTest::addRow("ext without http") << QVariant(QJsonObject{{QStringLiteral("api_path"), QStringLiteral("/p")}}) << "ipc"
                                      << "0"
                                      << "/p"
                                      << "";
}

void ToviReportTest::sendEventCarriesTheRequest()
{
    QFETCH(QVariant, ext);
    QFETCH(QString, invokeType);
    QFETCH(QString, useHttp);
    QFETCH(QString, apiPath);
    QFETCH(QString, apiMethod);

    tovi::ToviIpcArg arg;
    arg.action = QStringLiteral("chat");
    // The two non-ASCII characters make a difference to the size check below: they count as two
    // UTF-16 units, where their UTF-8 form would count six bytes.
    arg.argMap.insert(QStringLiteral("data"), QStringLiteral("{\"q\":\"\u4f60\u597d\"}"));
    arg.argMap.insert(QStringLiteral("taskId"), QStringLiteral("t-7"));
    // An invalid variant means that the key is left out altogether, which is a different case from
    // an ext that is empty.
    if (ext.isValid())
        arg.argMap.insert(QStringLiteral("ext"), ext);
    // Taken before the report is made, so the time in the report can be checked as not earlier
    // than this without knowing its exact value.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    ToviReport::reportSend(QStringLiteral("t-7"), arg, QStringLiteral("false"), invokeType);

    const QList<KDcEvent> events = dcInfo()->events();
    QCOMPARE(events.size(), 1);
    const KDcEvent &e = events.first();
    QCOMPARE(e.name, QStringLiteral("copilot_sdksend"));
    // Compares the full set of keys, so an unexpected extra field fails as surely as a missing
    // one.
    QCOMPARE(sortedKeys(e.fields), sortedWith(kCommonKeys, {QStringLiteral("connection_state"), QStringLiteral("invoke_type")}));
    QCOMPARE(e.fields.value(QStringLiteral("invoke_type")), invokeType);
    QCOMPARE(e.fields.value(QStringLiteral("connection_state")), QStringLiteral("false"));
    QCOMPARE(e.fields.value(QStringLiteral("use_http")), useHttp);
    QCOMPARE(e.fields.value(QStringLiteral("api_path")), apiPath);
    QCOMPARE(e.fields.value(QStringLiteral("api_method")), apiMethod);
    QCOMPARE(e.fields.value(QStringLiteral("proxy_type")), QString());
    QCOMPARE(e.fields.value(QStringLiteral("component")), QStringLiteral("reporthost"));
    QCOMPARE(e.fields.value(QStringLiteral("role")), QStringLiteral("client"));
    QCOMPARE(e.fields.value(QStringLiteral("request_id")), QStringLiteral("t-7"));
    QCOMPARE(e.fields.value(QStringLiteral("action")), QStringLiteral("chat"));
    QCOMPARE(e.fields.value(QStringLiteral("ver")), QStringLiteral("1.2.1"));
    QCOMPARE(e.fields.value(QStringLiteral("pb")), QStringLiteral("1"));
    QVERIFY(e.fields.value(QStringLiteral("time")).toLongLong() >= before);
    // The reported size is the length of the arguments as compact JSON, ext included, counted in
    // QString units. toJson() gives UTF-8 bytes, so the text is decoded again before its length is
    // taken.
    const QString argText = QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(arg.argMap)).toJson(QJsonDocument::Compact));
    QCOMPARE(e.fields.value(QStringLiteral("size")), QString::number(argText.size()));
    QCOMPARE(e.fields.value(QStringLiteral("module")), ToviReport::moduleName());
    QCOMPARE(e.fields.value(QStringLiteral("module_ver")), ToviReport::moduleVersion());
    QCOMPARE(e.arg1, 0u);
    QCOMPARE(e.arg2, 0u);
    QCOMPARE(e.flag, true);
    // The probability goes out twice, as the argument of the call and as text in "pb", and the two
    // have to agree.
    QCOMPARE(e.probability, 1);
}

// Sets the fields by hand and posts them, which shows how values are turned into text and that a
// module and version given by the caller are not replaced by those of the build.
void ToviReportTest::receiveEventFields()
{
    ToviReportInfo info;
    // Milliseconds of this size do not fit into 32 bits, so the exact text below also shows that
    // the time is not shortened on its way.
    info.time = 1700000000123;
    info.component = QStringLiteral("writer");
    info.role = QStringLiteral("client");
    info.requestId = QStringLiteral("t-9");
    info.action = QStringLiteral("close_session");
    info.size = 4096;
    info.module = QStringLiteral("custommodule");
    info.moduleVersion = QStringLiteral("P9.9.9.9");
    info.status = QStringLiteral("errorByServer");
    info.errorCode = QStringLiteral("500");
    info.errorMsg = QStringLiteral("busy");
    info.count = 12;
    ToviReport::postReceiveEvent(info);

    // The list is kept in a variable because the reference to the fields below points into it.
    const QList<KDcEvent> events = dcInfo()->events(QStringLiteral("copilot_sdkreceive"));
    QCOMPARE(events.size(), 1);
    const QHash<QString, QString> &f = events.first().fields;
    QCOMPARE(sortedKeys(f),
             sortedWith(kCommonKeys,
                        {QStringLiteral("status"), QStringLiteral("error_code"), QStringLiteral("error_msg"), QStringLiteral("count")}));
    QCOMPARE(f.value(QStringLiteral("time")), QStringLiteral("1700000000123"));
    QCOMPARE(f.value(QStringLiteral("size")), QStringLiteral("4096"));
    QCOMPARE(f.value(QStringLiteral("count")), QStringLiteral("12"));
    QCOMPARE(f.value(QStringLiteral("status")), QStringLiteral("errorByServer"));
    QCOMPARE(f.value(QStringLiteral("error_code")), QStringLiteral("500"));
    QCOMPARE(f.value(QStringLiteral("error_msg")), QStringLiteral("busy"));
    QCOMPARE(f.value(QStringLiteral("module")), QStringLiteral("custommodule")); // set values win over the defaults
    QCOMPARE(f.value(QStringLiteral("module_ver")), QStringLiteral("P9.9.9.9"));
    QCOMPARE(f.value(QStringLiteral("use_http")), QStringLiteral("0"));
    QCOMPARE(f.value(QStringLiteral("proxy_type")), QString());
}

// Two choices make the status: state 0 gives "ByServer" and the other states here "ByClient",
// while an empty code gives "finished" and any other "error". The four rows cover the four
// combinations.
void ToviReportTest::receiveInfoOfAFinalResult_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("status");
    // The count is cast in the rows because Qt Test requires a value to have exactly the type of
    // its column.
    QTest::addColumn<quint64>("count");
    // Three results counted, the final one among them; one the client made itself is not the
    // server's.
    QTest::addRow("answered") << 0 << ""
                              << "finishedByServer" << quint64(3);
    QTest::addRow("refused by the service") << 0 << "50016"
                                            << "errorByServer" << quint64(3);
    QTest::addRow("connection lost") << 2 << "400"
                                     << "errorByClient" << quint64(2);
    // State 1 counts as the client's just like state 2, so the three results less the final one
    // leave 2.
    QTest::addRow("ended by the client without an error") << 1 << ""
                                                          << "finishedByClient" << quint64(2);
}

void ToviReportTest::receiveInfoOfAFinalResult()
{
    QFETCH(int, state);
    QFETCH(QString, code);
    QFETCH(QString, status);
    QFETCH(quint64, count);
    RequestStatistics stats;
    stats.responseCount = 3;
    stats.responseChars = 120;
    stats.action = QStringLiteral("send_completion_msg");
    stats.useHttp = true;
    stats.apiPath = QStringLiteral("/v5/chat");
    stats.apiMethod = QStringLiteral("POST");
    tovi::ToviIpcResult last;
    last.state = state;
    // An error code is present in the map even when it is empty, so success is told by the empty
    // value and not by a missing key.
    last.resultMap = {{QStringLiteral("error_code"), code},
                      {QStringLiteral("error_message"), code.isEmpty() ? QString() : QStringLiteral("why")},
                      {QStringLiteral("msg_finished"), QStringLiteral("true")}};

    // Builds the summary without posting it. Action, HTTP fields and the size, taken from
    // responseChars, come from the statistics; status, code and message come from the last result.
    const ToviReportInfo info = ToviReport::receiveInfo(QStringLiteral("T1"), stats, last);
    QCOMPARE(info.version, QStringLiteral("1.2.1"));
    QCOMPARE(info.probability, 1);
    QCOMPARE(info.role, QStringLiteral("client"));
    QCOMPARE(info.requestId, QStringLiteral("T1"));
    QCOMPARE(info.action, QStringLiteral("send_completion_msg"));
    QCOMPARE(info.size, quint64(120));
    QCOMPARE(info.useHttp, true);
    QCOMPARE(info.apiPath, QStringLiteral("/v5/chat"));
    QCOMPARE(info.apiMethod, QStringLiteral("POST"));
    QCOMPARE(info.status, status);
    QCOMPARE(info.errorCode, code);
    QCOMPARE(info.errorMsg, code.isEmpty() ? QString() : QStringLiteral("why"));
    QCOMPARE(info.count, count);
}

void ToviReportTest::eachReportKeepsItsOwnFields()
{
    // Reports one after the other: each has exactly its own values, also where the one before
    // had a value and this one has none, and the reports kept earlier do not change.
    ToviReportInfo first;
    // Fills the fields that the second report leaves empty. If values were carried over from one
    // report to the next, "500", "busy" and the path would turn up there.
    first.requestId = QStringLiteral("t-1");
    first.status = QStringLiteral("errorByServer");
    first.errorCode = QStringLiteral("500");
    first.errorMsg = QStringLiteral("busy");
    first.apiPath = QStringLiteral("/v1/chat");
    first.count = 3;
    ToviReport::postReceiveEvent(first);
    ToviReportInfo second;
    second.requestId = QStringLiteral("t-2");
    second.status = QStringLiteral("finishedByServer");
    second.count = 7;
    ToviReport::postReceiveEvent(second);
    ToviReportInfo sent;
    sent.requestId = QStringLiteral("t-3");
    sent.connectionState = QStringLiteral("connected");
    // A report of the other kind follows, so its key set shows whether fields of the receive
    // reports leak into it.
    ToviReport::postSendEvent(sent);

    const QList<KDcEvent> received = dcInfo()->events(QStringLiteral("copilot_sdkreceive"));
    QCOMPARE(received.size(), 2);
    const QHash<QString, QString> &a = received.at(0).fields;
    const QHash<QString, QString> &b = received.at(1).fields;
    QCOMPARE(a.value(QStringLiteral("request_id")), QStringLiteral("t-1"));
    QCOMPARE(a.value(QStringLiteral("error_code")), QStringLiteral("500"));
    QCOMPARE(a.value(QStringLiteral("error_msg")), QStringLiteral("busy"));
    QCOMPARE(a.value(QStringLiteral("api_path")), QStringLiteral("/v1/chat"));
    QCOMPARE(a.value(QStringLiteral("count")), QStringLiteral("3"));
    QCOMPARE(b.value(QStringLiteral("request_id")), QStringLiteral("t-2"));
    QCOMPARE(b.value(QStringLiteral("status")), QStringLiteral("finishedByServer"));
    QCOMPARE(b.value(QStringLiteral("error_code")), QString());
    QCOMPARE(b.value(QStringLiteral("error_msg")), QString());
    QCOMPARE(b.value(QStringLiteral("api_path")), QString());
    QCOMPARE(b.value(QStringLiteral("count")), QStringLiteral("7"));
    // The second report has no error, yet its keys are the same: a missing value is sent as an
    // empty text and its key is not dropped.
    QCOMPARE(sortedKeys(a), sortedKeys(b));
    // Copied by value, since the list it comes from is a temporary that is gone after this
    // statement.
    const KDcEvent s = dcInfo()->events(QStringLiteral("copilot_sdksend")).constFirst();
    QCOMPARE(sortedKeys(s.fields), sortedWith(kCommonKeys, {QStringLiteral("connection_state"), QStringLiteral("invoke_type")}));
    QCOMPARE(s.fields.value(QStringLiteral("request_id")), QStringLiteral("t-3"));
}

void ToviReportTest::reportMadeWhileTheHostHandlesOne()
{
    // A host whose reporting code makes another report of the same kind while it handles one:
    // the table it was handed stays as it was until it is done with it.
    struct NestingDcInfo : KDcInfoC {
        void postGeneralEvent(const QString &name, const QHash<QString, QString> &fields, uint, uint, KDcProbability, bool) override
        {
            seen.append(fields.value(QStringLiteral("request_id")));
            // Limits the nesting to one level. The outer report is the first entry and triggers
            // the inner one; the inner adds the second entry, fails this test and returns.
            if (seen.size() == 1) {
                ToviReportInfo inner;
                inner.requestId = QStringLiteral("inner");
                // Picks the kind from the name that was handed over, so the inner report is of the
                // same kind as the one still being handled, the case where a shared table would be
                // overwritten.
                name == QLatin1String("copilot_sdkreceive") ? ToviReport::postReceiveEvent(inner) : ToviReport::postSendEvent(inner);
                // Reads the outer table again through the same reference. It would say "inner"
                // here if the nested report had written into it.
                seen.append(fields.value(QStringLiteral("request_id")));
            }
        }
        QStringList seen;
    };
    KDcInfoC *const original = dcInfo();
    for (const bool receive : {true, false}) {
        // A new host for each kind, so the list of seen ids starts empty both times.
        NestingDcInfo host;
        KCoreApplication::instance()->setDcInfo(&host);
        ToviReportInfo outer;
        outer.requestId = QStringLiteral("outer");
        receive ? ToviReport::postReceiveEvent(outer) : ToviReport::postSendEvent(outer);
        // The host lives on the stack of this pass, so the original goes back before the
        // comparison, which leaves the function on failure and would otherwise leave the
        // application pointing at a destroyed object.
        KCoreApplication::instance()->setDcInfo(original);
        // Outer handed over, inner handed over and seen, and outer's table still outer's.
        QCOMPARE(host.seen, (QStringList{QStringLiteral("outer"), QStringLiteral("inner"), QStringLiteral("outer")}));
    }
}

void ToviReportTest::reportsToAHostThatKeepsNoTable()
{
    // A host that reads each table while it is handed over and keeps none of them: every
    // report still carries exactly its own values, of both kinds, report after report.
    struct ReadingDcInfo : KDcInfoC {
        void postGeneralEvent(const QString &name, const QHash<QString, QString> &fields, uint, uint, KDcProbability, bool) override
        {
            // Copies entry by entry. Copying the QHash would share its data with the caller's
            // table and so keep that table in use after the call, which is what this host must not
            // do.
            QMap<QString, QString> values;
            for (auto it = fields.constBegin(); it != fields.constEnd(); ++it)
                values.insert(it.key(), it.value());
            read.append({name, values});
        }
        QList<QPair<QString, QMap<QString, QString>>> read;
    };
    KDcInfoC *const original = dcInfo();
    ReadingDcInfo host;
    KCoreApplication::instance()->setDcInfo(&host);
    for (int i = 0; i < 4; ++i) {
        ToviReportInfo received;
        received.requestId = QStringLiteral("r-%1").arg(i);
        received.count = quint64(i);
        // Odd rounds have an error code, "501" and "503", and round 1 alone has a path. The rounds
        // after them leave those fields empty, so a value left over from an earlier report would
        // be seen.
        received.errorCode = i % 2 ? QStringLiteral("50%1").arg(i) : QString();
        received.apiPath = i == 1 ? QStringLiteral("/only/once") : QString();
        ToviReport::postReceiveEvent(received);
        ToviReportInfo sent;
        sent.requestId = QStringLiteral("s-%1").arg(i);
        sent.connectionState = QString::number(i);
        ToviReport::postSendEvent(sent);
    }
    KCoreApplication::instance()->setDcInfo(original);
    // Four rounds of two reports. Within a round the receive report comes first, so round i is
    // found at 2 * i and the send report at 2 * i + 1.
    QCOMPARE(host.read.size(), 8);
    for (int i = 0; i < 4; ++i) {
        const QMap<QString, QString> &r = host.read.at(2 * i).second;
        const QMap<QString, QString> &s = host.read.at(2 * i + 1).second;
        QCOMPARE(host.read.at(2 * i).first, QStringLiteral("copilot_sdkreceive"));
        QCOMPARE(r.value(QStringLiteral("request_id")), QStringLiteral("r-%1").arg(i));
        QCOMPARE(r.value(QStringLiteral("count")), QString::number(i));
        QCOMPARE(r.value(QStringLiteral("error_code")), i % 2 ? QStringLiteral("50%1").arg(i) : QString());
        QCOMPARE(r.value(QStringLiteral("api_path")), i == 1 ? QStringLiteral("/only/once") : QString());
        // A QMap returns its keys sorted, so they need no sorting here. The conversion gives both
        // sides the same type, which QCOMPARE needs where keys() returns a QList of strings.
        QCOMPARE(
            QStringList(r.keys()),
            sortedWith(kCommonKeys,
                       {QStringLiteral("status"), QStringLiteral("error_code"), QStringLiteral("error_msg"), QStringLiteral("count")}));
        QCOMPARE(host.read.at(2 * i + 1).first, QStringLiteral("copilot_sdksend"));
        QCOMPARE(s.value(QStringLiteral("request_id")), QStringLiteral("s-%1").arg(i));
        QCOMPARE(s.value(QStringLiteral("connection_state")), QString::number(i));
        QCOMPARE(QStringList(s.keys()), sortedWith(kCommonKeys, {QStringLiteral("connection_state"), QStringLiteral("invoke_type")}));
    }
}

void ToviReportTest::probabilityDefaultsWithoutRemoteConfiguration()
{
    // With no remote configuration the default passed in comes back. Two different values are
    // tried, so a fixed result of 1 would not pass.
    QCOMPARE(ToviReport::reportProbability(1), 1);
    QCOMPARE(ToviReport::reportProbability(37), 37);
    ToviReportInfo info;
    info.probability = 5;
    ToviReport::postSendEvent(info);
    const KDcEvent e = dcInfo()->events().constFirst();
    QCOMPARE(e.probability, 5);
    QCOMPARE(e.fields.value(QStringLiteral("pb")), QStringLiteral("5"));
    // Nothing was set for the invoke type, so the report falls back to "local".
    QCOMPARE(e.fields.value(QStringLiteral("invoke_type")), QStringLiteral("local"));
}

void ToviReportTest::probabilityFromConfiguration_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<int>("expected");
    QTest::addRow("number") << R"({"report_probability":100})" << 100;
    // Zero is a setting in its own right and must not be mistaken for a missing one, which would
    // give the default of 1.
    QTest::addRow("zero") << R"({"report_probability":0})" << 0;
    // A number written as text is accepted; a text that is not a number gives the default, as the
    // next row shows.
    QTest::addRow("numeric text") << R"({"report_probability":"20"})" << 20;
    QTest::addRow("not an integer") << R"({"report_probability":"often"})" << 1;
    QTest::addRow("missing") << R"({"other":3})" << 1;
    QTest::addRow("null") << R"({"report_probability":null})" << 1;
    QTest::addRow("empty") << R"({})" << 1;
}

void ToviReportTest::probabilityFromConfiguration()
{
    QFETCH(QString, json);
    QFETCH(int, expected);
    const QVariantMap config = QJsonDocument::fromJson(json.toUtf8()).object().toVariantMap();
    // The second argument is the value to fall back on, and the rows without a usable number
    // expect it back as 1.
    QCOMPARE(ToviReport::probabilityFrom(config, 1), expected);
}

void ToviReportTest::nothingIsPostedWithoutReportingService()
{
    KCoreApplication *app = KCoreApplication::instance();
    // Kept for two reasons: it has to be installed again, and it is the way to look at the record
    // afterwards, since the application returns null meanwhile.
    KDcInfoC *service = app->getDcInfo();
    app->setDcInfo(nullptr);
    // Both kinds of report are tried with nobody to receive them. They have to return normally and
    // add nothing to the record.
    ToviReport::reportSend(QStringLiteral("t"), tovi::ToviIpcArg(), QStringLiteral("true"), QStringLiteral("ipc"));
    ToviReport::postReceiveEvent(ToviReportInfo());
    // Put back before the comparison, so the next init() finds a service even if the check fails.
    app->setDcInfo(service);
    QCOMPARE(service->events().size(), 0);
}

// The code of this test is linked into the test program, so the program is "the library's file".
void ToviReportTest::moduleIdentityOfThisBuild()
{
    QCOMPARE(ToviReport::modulePath(), QDir::toNativeSeparators(QFileInfo(QCoreApplication::applicationFilePath()).absoluteFilePath()));
    QCOMPARE(ToviReport::moduleName(), QStringLiteral("tovireporttest"));
    // Not below an add-on pool: the build's own product version.
    QCOMPARE(ToviReport::moduleVersion(), QStringLiteral("M" TOVI_EXPECTED_PRODUCT_VERSION));
    // Three dots mean four parts, the same shape that is looked for in a folder name.
    QCOMPARE(ToviReport::moduleVersion().count(QLatin1Char('.')), 3);
}

void ToviReportTest::platformVersion_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    // This is the home folder, product and platform that the test passes in, joined around
    // "addons/pool". A version counts only in a path below this folder.
    const QString pool = QStringLiteral("/opt/home/lumo/addons/pool/linux-x64");
    QTest::addRow("below the pool") << pool + QStringLiteral("/toviclient_2.3.4.5/libtoviclient.so.1") << "2.3.4.5";
    // The pool part of the path is compared without regard to letter case.
    QTest::addRow("pool in another letter case")
        << QStringLiteral("/opt/home/LUMO/Addons/POOL/Linux-X64/toviclient_2.3.4.5/libtoviclient.so") << "2.3.4.5";
    QTest::addRow("deeper below the pool") << pool + QStringLiteral("/ai/toviclient_10.0.12.300/lib/libtoviclient.so") << "10.0.12.300";
    QTest::addRow("first version wins") << pool + QStringLiteral("/a_1.1.1.1/b_2.2.2.2/libtoviclient.so") << "1.1.1.1";
    // The version is returned as it stands in the folder name, here with hyphens. The separators
    // are not checked to be dots, nor turned into them.
    QTest::addRow("dots match any character") << pool + QStringLiteral("/toviclient_2-3-4-5/libtoviclient.so") << "2-3-4-5";
    QTest::addRow("below the pool, no version") << pool + QStringLiteral("/toviclient/libtoviclient.so") << "";
    // Four parts are needed. With three the result is empty and not a shorter version.
    QTest::addRow("three parts only") << pool + QStringLiteral("/toviclient_2.3.4/libtoviclient.so") << "";
    QTest::addRow("outside the pool") << QStringLiteral("/usr/lib/libtoviclient.so") << "";
    QTest::addRow("outside, with a version-like folder") << QStringLiteral("/opt/app_1.2.3.4/libtoviclient.so") << "";
    // The pool's path has to end at a separator. Here the text continues with "-old", so the
    // folder is a different one although it begins with the same characters.
    QTest::addRow("pool name is only a prefix") << pool + QStringLiteral("-old/toviclient_1.2.3.4/libtoviclient.so") << "";
    QTest::addRow("other product") << QStringLiteral("/opt/home/other/addons/pool/linux-x64/toviclient_1.2.3.4/libtoviclient.so") << "";
    QTest::addRow("empty path") << QString() << "";
}

void ToviReportTest::platformVersion()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    // The library's own path comes with the system's separators.
    QCOMPARE(ToviReport::platformVersionOf(QDir::toNativeSeparators(path), QStringLiteral("/opt/home"), QStringLiteral("lumo"),
                                           QStringLiteral("linux-x64")),
             expected);
}

// The prefix tells where the version came from, so the two sources stay distinguishable in a
// report even when their numbers are equal.
void ToviReportTest::composeModuleVersion_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("product");
    QTest::addColumn<QString>("expected");
    QTest::addRow("platform wins") << "2.3.4.5"
                                   << "1.2.3.4"
                                   << "P2.3.4.5";
    QTest::addRow("product") << ""
                             << "1.2.3.4"
                             << "M1.2.3.4";
    // With neither known the result is the bare prefix "M", not an empty text.
    QTest::addRow("nothing known") << ""
                                   << ""
                                   << "M";
}

void ToviReportTest::composeModuleVersion()
{
    QFETCH(QString, platform);
    QFETCH(QString, product);
    QFETCH(QString, expected);
    QCOMPARE(ToviReport::composeModuleVersion(platform, product), expected);
}

// The tests use KCoreApplication::instance() without a null check, so the application object has
// to exist before the first slot runs.
TOVI_TEST_MAIN(ToviReportTest)
#include "tovireporttest.moc"
