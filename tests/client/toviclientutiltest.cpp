/*
 * Table-driven check of ToviClientUtil::normalizeResultMap(). Each row pairs an input map and a
 * state with the complete map expected back, and the test function runs once per row. Whole maps
 * are compared, so a missing or an extra key fails the row.
 */
#include "client/toviclientutil.h"

#include "tovitestmain.h"

#include <QTest>

using StringMap = ToviClientUtil::StringMap;
// addColumn() and QFETCH need the cell type known to Qt's metatype system.
Q_DECLARE_METATYPE(StringMap)

class ToviClientUtilTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void normalizeResultMap_data();
    void normalizeResultMap();
};

void ToviClientUtilTest::normalizeResultMap_data()
{
    QTest::addColumn<StringMap>("input");
    QTest::addColumn<int>("state");
    QTest::addColumn<StringMap>("expected");

    // The expected map has no "msg_finished": data that is not an envelope does not end the task.
    QTest::addRow("pushed message, data not JSON")
        << StringMap{{"data", "plain words"}, {"taskId", "t1"}} << 0
        << StringMap{{"data", "plain words"}, {"taskId", "t1"}, {"error_code", ""}, {"error_message", ""}};
    // The inner "msg_failed" outweighs the outer code 0: the error becomes 500 with the text of
    // "msg_fail_reason", and data shrinks to the inner object.
    QTest::addRow("envelope with code 0 and a failed inner payload")
        << StringMap{{"data", R"({"code":0,"msg_fail_reason":"busy","data":{"msg_failed":true,"text":"x"}})"}} << 0
        << StringMap{{"data", R"({"msg_failed":true,"text":"x"})"},
                     {"error_code", "500"},
                     {"error_message", "busy"},
                     {"msg_finished", "true"}};
    QTest::addRow("envelope with a service code")
        << StringMap{{"data", R"({"code":50016,"msg":"too long","data":{"a":1}})"}} << 0
        << StringMap{{"data", R"({"a":1})"}, {"error_code", "50016"}, {"error_message", "too long"}, {"msg_finished", "true"}};
    // With state 2 the code 7 inside data is not read; the error is 400.
    QTest::addRow("client state keeps data untouched")
        << StringMap{{"data", R"({"code":7})"}} << 2
        << StringMap{{"data", R"({"code":7})"}, {"error_code", "400"}, {"error_message", "Unknown Error"}, {"msg_finished", "true"}};
    // An empty input still gains a "data" key.
    QTest::addRow("state 3 names the invalid parameters")
        << StringMap{} << 3
        << StringMap{{"data", ""}, {"error_code", "400"}, {"error_message", "FailedOnInvalidParameters"}, {"msg_finished", "true"}};
    QTest::addRow("invalid UTF-8 in data")
        << StringMap{{"data", "\xff\xfe{\"code\":"}} << 0
        << StringMap{{"data", "\xff\xfe{\"code\":"}, {"error_code", ""}, {"error_message", ""}};
}

void ToviClientUtilTest::normalizeResultMap()
{
    QFETCH(StringMap, input);
    QFETCH(int, state);
    QFETCH(StringMap, expected);
    QCOMPARE(ToviClientUtil::normalizeResultMap(input, state), expected);
}

TOVI_TEST_MAIN(ToviClientUtilTest)
#include "toviclientutiltest.moc"
