// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// Ten million pushed messages on one connection (TOVI_SOAK_MESSAGES sets another number). Not
// part of the default run: ctest -L soak.

#include "toviclientmgr.h"

#include "refserverprocess.h"
#include "tovitestmain.h"

#include <lumolite/kcloudsvrproxy.h>
#include <lumolite/kcoreapplication.h>

#include <QElapsedTimer>
#include <QTest>

// The run takes minutes; QtTest's own limit per test function is five.
[[maybe_unused]] static const bool s_longRun = qputenv("QTEST_FUNCTION_TIMEOUT", QByteArrayLiteral("3600000"));

/// Counts results without keeping them.
class CountingReceiver : public QObject
{
    Q_OBJECT
public:
    qint64 results = 0;
    qint64 finals = 0;
    qint64 errors = 0;
    // Stays -1 until a final result arrives, then is set once, so results that come after the
    // final one cannot move it.
    qint64 resultsBeforeFinal = -1;

public Q_SLOTS:
    // Counts the result before looking at its flags, so the final one is included: if it comes
    // tenth, resultsBeforeFinal becomes 10.
    void onResult(QString taskId, tovi::ToviIpcResult result)
    {
        Q_UNUSED(taskId)
        ++results;
        // A result without this key yields an empty string and is no error.
        if (!result.resultMap.value(QStringLiteral("error_code")).toString().isEmpty())
            ++errors;
        if (result.resultMap.value(QStringLiteral("msg_finished")).toBool()) {
            ++finals;
            if (resultsBeforeFinal < 0)
                resultsBeforeFinal = results;
        }
    }
};

class ToviIpcSoakTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void millionsOfPushesOnOneConnection();
};

void ToviIpcSoakTest::millionsOfPushesOnOneConnection()
{
    const qint64 count =
        qEnvironmentVariableIsSet("TOVI_SOAK_MESSAGES") ? qEnvironmentVariable("TOVI_SOAK_MESSAGES").toLongLong() : 10000000;
    RefServerProcess server;
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    server.exportEndpoint();
    // No program can be started from this path, so the run depends on the server started above.
    KCoreApplication::instance()->cloudSvrProxy()->setServerProgram(QStringLiteral("/nonexistent/tovi-server"));

    CountingReceiver receiver;
    tovi::ToviIpcArg arg;
    arg.action = QStringLiteral("ref.soak");
    // The count asked for here is the one the receiver's totals are compared with at the end.
    arg.argMap = {{QStringLiteral("ref_scenario"), QStringLiteral("many")}, {QStringLiteral("ref_count"), count}};
    QElapsedTimer clock;
    clock.start();
    const QString id = ToviClientMgr::instance()->asyncCall(QStringLiteral("copilotIpcCall"), Q_ARG(tovi::ToviIpcArg, arg), &receiver,
                                                            QStringLiteral("onResult"), QString());
    QVERIFY(!id.isEmpty());
    // Runs the event loop while waiting. An error ends the wait too, and 3000 s lies below the
    // 3600 s function limit, so a stall fails here first.
    QTRY_VERIFY_WITH_TIMEOUT(receiver.finals > 0 || receiver.errors > 0, 3000 * 1000);
    const double seconds = clock.elapsed() / 1000.0;
    // Printed ahead of the checks, so the rate is known even if one of them fails.
    qInfo("%lld results in %.1f s: %.0f per second", qlonglong(receiver.results), seconds, receiver.results / seconds);
    QCOMPARE(receiver.errors, qint64(0));
    QCOMPARE(receiver.finals, qint64(1));
    QCOMPARE(receiver.results, count);
    // Together with the total above, this proves the final result came last: a final ninth of ten
    // would give 9.
    QCOMPARE(receiver.resultsBeforeFinal, count);
    QVERIFY(ToviClientMgr::instance()->isConnected());
}

TOVI_TEST_MAIN(ToviIpcSoakTest)
#include "toviipcsoaktest.moc"
