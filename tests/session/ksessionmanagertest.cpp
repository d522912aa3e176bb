// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "ksessionmanager.h"

#include "logcapture.h"
#include "sessiontestsupport.h"
#include "tovitestmain.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <limits>

using namespace sessiontest;
using Requests = QMap<QString, KSessionManager::KSessionRelatedRequestContext>;
using Responses = QMap<QString, KSessionManager::KSessionRelatedResponseContext>;

namespace {

/// A manager whose session was just read from a creation result.
void openSession(KSessionManager &manager, bool v5, const QString &sessionId, double lifetime = 3600)
{
    // The creation request decides how the answer is read: the v5 form takes a flat object with a
    // lifetime in milliseconds, the classic one a nested object with seconds. The default of 3600
    // is therefore an hour for a classic session but 3.6 s for a v5 one, too short to arm the
    // timer; tests that need a running v5 timer pass 600000.
    const tovi::ToviIpcArg create = v5 ? v5Create() : classicCreate();
    // This has to come before the answer: it sets the request that a later renewal sends again,
    // and with it whether the manager works in v5 mode.
    manager.setCreateSessionArg(create);
    const QString data = v5 ? v5SessionData(sessionId, lifetime) : classicSessionData(sessionId, lifetime);
    // The manager never handed out "create-1", so the request passed as the last argument is what
    // marks this result as the answer to a creation.
    QVERIFY(manager.handlerSessionResponse(QStringLiteral("create-1"), result(QStringLiteral("create-1"), data, true), create));
}

/// Fires the armed expiry timer now instead of waiting for it.
void fireExpiry(KSessionManager &manager)
{
    // The pointer can be null as long as no expiry was ever armed, so a session opened with
    // lifetime 0 or one below the reserve cannot be used with this helper.
    QVERIFY(manager.expireTimer());
    QVERIFY(manager.expireTimer()->isActive());
    // A single-shot timer is inactive by the time it times out. Stopping it first gives the slots
    // that same state and keeps the real timeout from arriving later in the test.
    manager.expireTimer()->stop();
    // QTimer::timeout is a private signal that other classes cannot emit, so it is raised by name
    // through the meta-object. The connected slots run before the call returns, which lets callers
    // check the new state on the next line.
    QVERIFY(QMetaObject::invokeMethod(manager.expireTimer(), "timeout"));
}

tovi::ToviIpcArg withExt(tovi::ToviIpcArg arg, const QJsonObject &ext)
{
    // An "ext" already in the request is replaced as a whole, not merged. The argument is a copy,
    // so the caller's request stays as it was.
    arg.argMap.insert(QStringLiteral("ext"), ext);
    return arg;
}

/// A request of that action, with that "ext" unless it is empty.
tovi::ToviIpcArg requestOf(const QString &action, const QJsonObject &ext)
{
    tovi::ToviIpcArg arg;
    arg.action = action;
    return ext.isEmpty() ? arg : withExt(arg, ext);
}

} // namespace

// Drives the manager with no server: a test hands it requests and made-up results, then checks its
// state, the rewritten request and the signals it emits. Qt Test runs a slot once for each row of
// the slot with the same name plus "_data". No test body shares a manager with another, so they
// can run alone or in any order.
class KSessionManagerTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sessionRelatedRequest_data();
    void sessionRelatedRequest();
    void createSessionRequest_data();
    void createSessionRequest();

    // This group covers one session at a time: refused without one, read from a creation result,
    // timed, and written into the requests that use it.
    void requestBeforeSessionFails();
    void sessionRead_data();
    void sessionRead();
    void expiryDelay_data();
    void expiryDelay();
    void identifierWrittenIn_data();
    void identifierWrittenIn();
    void unsupportedBodySentUnchanged();

    // From here on the tests follow a session through renewal, failure and closing, where the
    // order of the calls is what is being tested.
    void heldWhileCreatingThenReleased();
    void creationErrorFailsHeldOnce();
    void unreadableCreationKeepsHeld_data();
    void unreadableCreationKeepsHeld();
    void emptyIdentifierReleasesWithoutSession();
    void recreationAskedOnce();
    void answerInProgressNotSentAgain_data();
    void answerInProgressNotSentAgain();
    void expiredSwallowedOnlyOnFirstAttempt();
    void firstResultPushesExpiryBack();
    void expiryRestartNeedsALifetime_data();
    void expiryRestartNeedsALifetime();
    void closeClearsSession_data();
    void closeClearsSession();
    void closeWithoutSessionFails();
    void closeAnsweredAfterANewCreationKeepsIt();
};

void KSessionManagerTest::sessionRelatedRequest_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QJsonObject>("ext");
    QTest::addColumn<bool>("related");

    // Written out by hand instead of read from the manager, so that an action added, dropped or
    // moved there shows up as a failure. A new action has to be entered here at the same position.
    const QStringList actions{
        QStringLiteral("get_chat_session"),
        QStringLiteral("close_session"),
        QStringLiteral("send_completion_msg"),
        QStringLiteral("stop_completion_msg"),
        QStringLiteral("chat_msg_comment"),
        QStringLiteral("chat_file_create_msg"),
        QStringLiteral("chat_file_chatpdf_msg"),
        QStringLiteral("chat_file_chatdoc_msg"),
        QStringLiteral("chat_file_chatimage_msg"),
        QStringLiteral("chat_file_chatarticle_msg"),
        QStringLiteral("commit_task"),
        QStringLiteral("chat_quor_create_msg"),
        QStringLiteral("chat_quor_insight_msg"),
        QStringLiteral("create_msg_history"),
        QStringLiteral("delete_msg_history"),
        QStringLiteral("chat_image_generate_create"),
        QStringLiteral("chat_image_generate_query"),
        QStringLiteral("chat_quor_feedback"),
        QStringLiteral("chat_doc_title_msg"),
    };
    // The list in its order, as callers that read it see it.
    QCOMPARE(KSessionManager::sessionRelatedActions(), actions);
    for (const QString &action : actions)
        QTest::addRow("%s", qPrintable(action)) << action << QJsonObject() << true;
    // The list holds lower-case names only, so this row and the next pass only if the comparison
    // ignores case.
    QTest::addRow("letter case ignored") << QStringLiteral("Send_Completion_MSG") << QJsonObject() << true;
    QTest::addRow("close in capitals") << QStringLiteral("CLOSE_SESSION") << QJsonObject() << true;
    QTest::addRow("other action") << QStringLiteral("get_user_info") << QJsonObject() << false;
    QTest::addRow("empty action") << QString() << QJsonObject() << false;
    // "http_request" is not in the list. The flag alone makes it session-related, which the row
    // with the flag set to false confirms.
    QTest::addRow("any v5 request") << QStringLiteral("http_request") << QJsonObject{{QStringLiteral("enable_v5"), true}} << true;
    // The flag is enough even when there is no action to look up, whereas an empty action without
    // it is unrelated.
    QTest::addRow("v5 without action") << QString() << QJsonObject{{QStringLiteral("enable_v5"), true}} << true;
    QTest::addRow("v5 switched off") << QStringLiteral("http_request") << QJsonObject{{QStringLiteral("enable_v5"), false}} << false;
}

void KSessionManagerTest::sessionRelatedRequest()
{
    QFETCH(QString, action);
    QFETCH(QJsonObject, ext);
    QFETCH(bool, related);
    // Not const, because the second half of the test replaces "ext" in this same request.
    tovi::ToviIpcArg arg = requestOf(action, ext);
    QCOMPARE(KSessionManager::isSessionRelatedRequest(arg), related);
    // The same ext given as a QVariantMap reads the same.
    if (!ext.isEmpty()) {
        // A QJsonObject and a QVariantMap are different types inside a QVariant, so code that
        // converts just one of them would find no "enable_v5" in the other and take a v5 request
        // for an unrelated one.
        arg.argMap.insert(QStringLiteral("ext"), ext.toVariantMap());
        QCOMPARE(KSessionManager::isSessionRelatedRequest(arg), related);
    }
}

void KSessionManagerTest::createSessionRequest_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QJsonObject>("ext");
    QTest::addColumn<bool>("create");

    // The complete v5 creation: flag, HTTP switch and path together. The variants below change one
    // entry each, so a failing row points to the condition that was lost.
    const QJsonObject v5{{QStringLiteral("enable_v5"), true},
                         {QStringLiteral("use_http"), true},
                         {QStringLiteral("api_path"), QStringLiteral("/office/v5/ai/sessions/create")}};
    QJsonObject upperPath = v5;
    upperPath.insert(QStringLiteral("api_path"), QStringLiteral("/Office/V5/AI/Sessions/Create"));
    QJsonObject noHttp = v5;
    noHttp.insert(QStringLiteral("use_http"), false);
    QJsonObject noV5 = v5;
    // Removed, not set to false: a missing flag has to count as switched off.
    noV5.remove(QStringLiteral("enable_v5"));

    QTest::addRow("classic") << QStringLiteral("get_chat_session") << QJsonObject() << true;
    QTest::addRow("classic in capitals") << QStringLiteral("GET_Chat_Session") << QJsonObject() << true;
    // This action is session-related but creates nothing, which keeps the two predicates apart. If
    // it counted as a creation, its answer would be read as a new session.
    QTest::addRow("chat is no creation") << QStringLiteral("send_completion_msg") << QJsonObject() << false;
    QTest::addRow("v5 create path") << QStringLiteral("http_request") << v5 << true;
    QTest::addRow("v5 create path, letter case ignored") << QStringLiteral("http_request") << upperPath << true;
    QTest::addRow("v5 path without use_http") << QStringLiteral("http_request") << noHttp << false;
    // The path alone must not be enough, even with "use_http" set: without the flag the request is
    // not a v5 one, and "http_request" is no classic creation either.
    QTest::addRow("create path without enable_v5") << QStringLiteral("http_request") << noV5 << false;
}

void KSessionManagerTest::createSessionRequest()
{
    QFETCH(QString, action);
    QFETCH(QJsonObject, ext);
    QFETCH(bool, create);
    QCOMPARE(KSessionManager::isCreateSessionRequest(requestOf(action, ext)), create);
}

void KSessionManagerTest::requestBeforeSessionFails()
{
    // No creation request is set, so the manager has nothing with which it could start a session.
    // That is why the request fails at once here instead of being held.
    KSessionManager manager;
    // The spies have to exist before the request is handed over, since the failure is emitted
    // during that call.
    QSignalSpy responses(&manager, &KSessionManager::sigSessionResponse);
    QSignalSpy creations(&manager, &KSessionManager::sigCreateSession);
    QObject receiver;
    tovi::ToviIpcArg request = chat(QStringLiteral("hello"));
    // The handler takes the request by reference and may write into it; the copy shows that a
    // refused one comes back unchanged.
    const tovi::ToviIpcArg before = request;
    QString taskId;

    // False tells the caller not to send the request now. It covers two cases, failed as here and
    // held for a coming session, and the signals and the state tell them apart.
    QVERIFY(!manager.handlerSessionRequest(request, taskId, &receiver, QStringLiteral("onResult")));

    // A refused request still gets its identifier, because the failure signal is keyed by it and
    // the caller could not match the two otherwise.
    QVERIFY(!taskId.isEmpty());
    QCOMPARE(manager.sessionState(), KSessionManager::Uninit);
    QCOMPARE(request.argMap, before.argMap);
    QCOMPARE(creations.count(), 0);
    // Nothing stays behind for the refused request, so a session created later will not release
    // something that was already reported as failed.
    QVERIFY(manager.sessionCallbackIds().isEmpty());
    QCOMPARE(responses.count(), 1);
    // The first argument of the first emission: a map from task identifier to receiver, callback
    // name and result. One signal can carry several failures, as creationErrorFailsHeldOnce shows.
    const Responses failed = responses.first().first().value<Responses>();
    QCOMPARE(failed.keys(), QStringList{taskId});
    const KSessionManager::KSessionRelatedResponseContext &context = failed.first();
    QCOMPARE(context.hostObj.data(), &receiver);
    QCOMPARE(context.callbackMethod, QStringLiteral("onResult"));
    QCOMPARE(context.result.state, int(tovi::StateSessionUninit));
    QCOMPARE(context.result.resultMap.value(QStringLiteral("taskId")).toString(), taskId);
    QCOMPARE(context.result.resultMap.value(QStringLiteral("error_code")).toString(), QStringLiteral("400"));
    // Compared letter by letter, here and in closeWithoutSessionFails, so any change to this text
    // in the manager has to be made in both places.
    QCOMPARE(context.result.resultMap.value(QStringLiteral("error_message")).toString(), QStringLiteral("FaileOnSessionUninit"));
    // The failure is flagged as the last result, so a receiver that collects partial answers knows
    // that nothing follows.
    QVERIFY(context.result.resultMap.value(QStringLiteral("msg_finished")).toBool());
}

void KSessionManagerTest::sessionRead_data()
{
    QTest::addColumn<bool>("v5");
    QTest::addColumn<QString>("data");
    QTest::addColumn<qint64>("createAt");
    QTest::addColumn<qint64>("expireAt");
    QTest::addColumn<qint64>("lifetime");

    // The classic form nests its times in "sess_info" and gives the lifetime in seconds. Fractions
    // are cut off, not rounded: 100.9 is read as 100.
    QTest::addRow("classic") << false
                             << QStringLiteral(
                                    R"({"chat_sess_id":"s1","sess_info":{"create_at":100.9,"expire_at":3700,"expire_time":3600}})")
                             << qint64(100) << qint64(3700) << qint64(3600);
    // The v5 form keeps its times at the top level under other names, in milliseconds. 600000.7 is
    // read as 600000.
    QTest::addRow("v5") << true << QStringLiteral(R"({"session_id":"s1","created_at":1000,"expire_at":601000,"expires_in":600000.7})")
                        << qint64(1000) << qint64(601000) << qint64(600000);
    // Missing times are read as 0 and do not make the session invalid; the identifier alone is
    // enough for that.
    QTest::addRow("classic, times missing") << false << QStringLiteral(R"({"chat_sess_id":"s1"})") << qint64(0) << qint64(0) << qint64(0);
    // Cutting off the fraction gives -2 for -2.9, where rounding or flooring would give -3. The
    // negative value is kept as it is, not raised to 0.
    QTest::addRow("v5, negative lifetime truncated toward zero")
        << true << QStringLiteral(R"({"session_id":"s1","expires_in":-2.9})") << qint64(0) << qint64(0) << qint64(-2);
    // Converting a double that does not fit a 64-bit integer is undefined in C++, so the range has
    // to be checked before the cast. 1e19 is only just too large, the maximum being about 9.22e18.
    QTest::addRow("numbers beyond 64 bits saturate")
        << false << QStringLiteral(R"({"chat_sess_id":"s1","sess_info":{"create_at":1e300,"expire_at":-1e300,"expire_time":1e19}})")
        << std::numeric_limits<qint64>::max() << std::numeric_limits<qint64>::min() << std::numeric_limits<qint64>::max();
}

void KSessionManagerTest::sessionRead()
{
    QFETCH(bool, v5);
    QFETCH(QString, data);
    QFETCH(qint64, createAt);
    QFETCH(qint64, expireAt);
    QFETCH(qint64, lifetime);

    KSessionManager manager;
    const tovi::ToviIpcArg create = v5 ? v5Create() : classicCreate();
    manager.setCreateSessionArg(create);
    // The mode is already known from the creation request, before any answer has arrived.
    QCOMPARE(manager.isEnableV5(), v5);
    QVERIFY(manager.handlerSessionResponse(QStringLiteral("c"), result(QStringLiteral("c"), data, true), create));

    // Holds for the rows without times and with a negative lifetime too: these numbers affect the
    // timer, not whether the session can be used.
    QCOMPARE(manager.sessionState(), KSessionManager::Valid);
    QCOMPARE(manager.sessionId(), QStringLiteral("s1"));
    QCOMPARE(manager.createAt(), createAt);
    QCOMPARE(manager.expireAt(), expireAt);
    QCOMPARE(manager.expireTimeInterval(), lifetime);
}

// The delay is the lifetime in milliseconds less a reserve of 5000, so that renewal starts before
// the session ends. For 3600 s that is 3600000 - 5000 = 3595000, for a v5 lifetime of 600000 it is
// 595000.
void KSessionManagerTest::expiryDelay_data()
{
    QTest::addColumn<bool>("v5");
    QTest::addColumn<double>("lifetime");
    QTest::addColumn<int>("delay"); // -1: nothing armed

    constexpr int largest = std::numeric_limits<int>::max();
    QTest::addRow("classic 3600 s") << false << 3600.0 << 3595000;
    QTest::addRow("v5 600000 ms") << true << 600000.0 << 595000;
    QTest::addRow("classic lifetime 0") << false << 0.0 << -1;
    QTest::addRow("v5 lifetime 0") << true << 0.0 << -1;
    // 5000 - 5000 = 0 still arms the timer, which then fires on the next pass of the event loop.
    // The limit lies just below: 4 s gives -1000 and arms nothing.
    QTest::addRow("classic 5 s, all reserve") << false << 5.0 << 0;
    QTest::addRow("classic 4 s, below the reserve") << false << 4.0 << -1;
    // Lifetimes whose delay does not fit a timer are kept at the longest delay, never wrapped.
    QTest::addRow("classic 30 days") << false << 2592000.0 << largest;
    // Chosen to expose 32-bit arithmetic: 4294967296 * 1000 is a multiple of 2^32, so a wrapped
    // product would be 0, the delay -5000, and the session would never be renewed.
    QTest::addRow("classic 2^32 s") << false << 4294967296.0 << largest;
    // The limit applies to v5 as well, where no factor of 1000 is involved: 2592000000 - 5000 is
    // still above 2147483647.
    QTest::addRow("v5 30 days") << true << 2592000000.0 << largest;
    // 2147488000 - 5000 = 2147483000 just fits an int. One second more gives 2147484000, which is
    // above 2147483647 and would be cut to the longest delay.
    QTest::addRow("classic, largest fitting") << false << 2147488.0 << 2147483000;
    // Reading already limits this lifetime to the 64-bit maximum, so a plain multiplication by
    // 1000 would overflow. The limit has to take effect before that step.
    QTest::addRow("classic beyond 64 bits") << false << 1e30 << largest;
}

void KSessionManagerTest::expiryDelay()
{
    QFETCH(bool, v5);
    QFETCH(double, lifetime);
    QFETCH(int, delay);

    KSessionManager manager;
    openSession(manager, v5, QStringLiteral("s1"), lifetime);
    // Checked ahead of the timer because it holds for rows that arm nothing as well: a session
    // without a usable lifetime is valid, it just is not renewed by time.
    QCOMPARE(manager.sessionState(), KSessionManager::Valid);
    QTimer *timer = manager.expireTimer();
    if (delay < 0) {
        // Both forms of "not armed" are accepted: no timer created yet, or one that is not
        // running.
        QVERIFY(!timer || !timer->isActive());
        return;
    }
    QVERIFY(timer);
    QVERIFY(timer->isActive());
    // One expiry asks for one renewal. The next period starts when the new session has been read,
    // not by the timer repeating itself.
    QVERIFY(timer->isSingleShot());
    // Renewal is due a fixed time before the session ends: a coarse timer may fire up to 5 % early.
    QCOMPARE(timer->timerType(), Qt::PreciseTimer);
    QCOMPARE(timer->interval(), delay);
    // Qt rounds long timers to whole seconds and reports what is left as an int, which near the
    // largest delay overflows: compare what is left only for everyday lifetimes.
    if (delay < 1000000000) {
        // One second either way covers the rounding and the time since arming: 595000 passes from
        // above 594000 up to 596000.
        QVERIFY(timer->remainingTime() <= delay + 1000);
        QVERIFY(timer->remainingTime() > delay - 1000);
    }
}

void KSessionManagerTest::identifierWrittenIn_data()
{
    // A row gives the mode, the request as the caller hands it over and what must come out. The
    // last column checks the type of the body, because text must stay text and a JSON object must
    // stay an object.
    QTest::addColumn<bool>("v5");
    QTest::addColumn<tovi::ToviIpcArg>("request");
    QTest::addColumn<QJsonObject>("body"); // expected body as sent
    QTest::addColumn<QString>("apiPath"); // expected "api_path", empty: none
    QTest::addColumn<bool>("bodyIsText");

    QTest::addRow("classic text body") << false << chat(QStringLiteral("hi"))
                                       << QJsonObject{{QStringLiteral("content"), QStringLiteral("hi")},
                                                      {QStringLiteral("chat_sess_id"), QStringLiteral("S1")}}
                                       << QString() << true;

    // Built by hand because the body is to be a QJsonObject, while chat() supplies text. The stale
    // "old" must be overwritten: it would send the request to a session that is gone.
    tovi::ToviIpcArg classicObject;
    classicObject.action = QStringLiteral("chat_msg_comment");
    classicObject.argMap.insert(QStringLiteral("data"), QJsonObject{{QStringLiteral("chat_sess_id"), QStringLiteral("old")}});
    QTest::addRow("classic JSON object body, old identifier replaced")
        << false << classicObject << QJsonObject{{QStringLiteral("chat_sess_id"), QStringLiteral("S1")}} << QString() << false;

    tovi::ToviIpcArg classicBytes = chat(QStringLiteral("x"));
    // Bytes are accepted as input but come out as a QString, so this row expects text although no
    // text went in.
    classicBytes.argMap.insert(QStringLiteral("data"), QByteArray("{\"n\":1}"));
    QTest::addRow("classic byte-array body") << false << classicBytes
                                             << QJsonObject{{QStringLiteral("n"), 1},
                                                            {QStringLiteral("chat_sess_id"), QStringLiteral("S1")}}
                                             << QString() << true;

    tovi::ToviIpcArg classicNotJson = chat(QStringLiteral("x"));
    // Text that cannot be parsed as an object is treated as an empty one, so the body that is sent
    // holds the identifier and nothing of "not json".
    classicNotJson.argMap.insert(QStringLiteral("data"), QStringLiteral("not json"));
    QTest::addRow("classic body that is no JSON object")
        << false << classicNotJson << QJsonObject{{QStringLiteral("chat_sess_id"), QStringLiteral("S1")}} << QString() << true;

    // In v5 the identifier belongs inside "session_info". That object may already hold fields of
    // the caller, here "turn", and they must survive, so it is completed and not replaced.
    tovi::ToviIpcArg v5Info = chat(QStringLiteral("hi"), true);
    v5Info.argMap.insert(QStringLiteral("data"),
                         QJsonObject{{QStringLiteral("content"), QStringLiteral("hi")},
                                     {QStringLiteral("session_info"), QJsonObject{{QStringLiteral("turn"), 2}}}});
    QTest::addRow("v5 body, session_info kept and completed")
        << true << v5Info
        << QJsonObject{{QStringLiteral("content"), QStringLiteral("hi")},
                       {QStringLiteral("session_info"),
                        QJsonObject{{QStringLiteral("turn"), 2}, {QStringLiteral("session_id"), QStringLiteral("S1")}}}}
        << QString() << false;

    QTest::addRow("v5 text body") << true << chat(QStringLiteral("hi"), true)
                                  << QJsonObject{{QStringLiteral("content"), QStringLiteral("hi")},
                                                 {QStringLiteral("session_info"),
                                                  QJsonObject{{QStringLiteral("session_id"), QStringLiteral("S1")}}}}
                                  << QString() << true;

    // v5 requests naming a path: history paths carry the session there, others in their body.
    const auto v5Path = [](const QString &path) {
        // The new "ext" replaces any that chat() supplied, so the path row is the sole source of
        // the v5 settings.
        return withExt(
            chat(QStringLiteral("h")),
            QJsonObject{{QStringLiteral("enable_v5"), true}, {QStringLiteral("use_http"), true}, {QStringLiteral("api_path"), path}});
    };
    // Expected when the identifier goes into the path: the body must then carry no "session_info"
    // at all.
    const QJsonObject untouched{{QStringLiteral("content"), QStringLiteral("h")}};
    const QJsonObject withSessionInfo{{QStringLiteral("content"), QStringLiteral("h")},
                                      {QStringLiteral("session_info"), QJsonObject{{QStringLiteral("session_id"), QStringLiteral("S1")}}}};
    // The identifier of the open session takes the place of OTHER. The tail is expected in lower
    // case even in the row that passes "History/APPLY", so the path is built anew and not patched
    // in the middle.
    const QString rewritten = QStringLiteral("/office/v5/ai/sessions/S1/history/apply");
    QTest::addRow("v5 history path of another session rewritten, body untouched")
        << true << v5Path(QStringLiteral("/office/v5/ai/sessions/OTHER/history/apply")) << untouched << rewritten << true;
    QTest::addRow("v5 history tail, letter case ignored")
        << true << v5Path(QStringLiteral("/office/v5/ai/sessions/OTHER/History/APPLY")) << untouched << rewritten << true;
    // The start of the path is compared with regard to case, unlike its tail. A path that misses
    // it counts as an ordinary one: it is sent as given and the body receives "session_info".
    QTest::addRow("v5 history prefix must match exactly")
        << true << v5Path(QStringLiteral("/Office/V5/ai/sessions/OTHER/history/apply")) << withSessionInfo
        << QStringLiteral("/Office/V5/ai/sessions/OTHER/history/apply") << true;
    // Only history paths are rewritten. Here OTHER stays in the path while the body names S1.
    QTest::addRow("v5 other session path gets session_info")
        << true << v5Path(QStringLiteral("/office/v5/ai/sessions/OTHER/messages")) << withSessionInfo
        << QStringLiteral("/office/v5/ai/sessions/OTHER/messages") << true;
}

void KSessionManagerTest::identifierWrittenIn()
{
    QFETCH(bool, v5);
    QFETCH(tovi::ToviIpcArg, request);
    QFETCH(QJsonObject, body);
    QFETCH(QString, apiPath);
    QFETCH(bool, bodyIsText);

    KSessionManager manager;
    // For v5 rows the default lifetime arms no timer, which does not matter: writing the
    // identifier needs a valid session, not a running expiry.
    openSession(manager, v5, QStringLiteral("S1"));
    // Taken before the handler writes into the request, so the second half can start from what the
    // caller first passed in.
    const tovi::ToviIpcArg original = request;
    QString taskId;
    QObject receiver;
    QVERIFY(manager.handlerSessionRequest(request, taskId, &receiver, QStringLiteral("onResult")));

    QVERIFY(!taskId.isEmpty());
    // A request that may be sent is remembered under its task identifier, so that its results can
    // be recognised. Its last result removes it again.
    QCOMPARE(manager.sessionCallbackIds(), QStringList{taskId});
    const QVariant data = request.argMap.value(QStringLiteral("data"));
    // Checked separately because bodyOf() gives an object for either kind of body and would hide a
    // change of type.
    QCOMPARE(data.userType() == QMetaType::QString, bodyIsText);
    QCOMPARE(bodyOf(request), body);
    // A request without "ext" or without a path gives an empty string, which is what the rows with
    // an empty column expect.
    QCOMPARE(extOf(request).value(QStringLiteral("api_path")).toString(), apiPath);

    // A request sent again after re-creation gets the identifier the same way.
    tovi::ToviIpcArg again = original;
    // The manager does not do this itself when it releases held requests: whoever sends them again
    // has to call it, or they go out without the new identifier.
    manager.insertSessionId(again);
    QCOMPARE(bodyOf(again), body);
}

void KSessionManagerTest::unsupportedBodySentUnchanged()
{
    // Declared first so that it is already listening when the warning is written, during the
    // request further down.
    LogCapture log;
    KSessionManager manager;
    openSession(manager, false, QStringLiteral("S1"));
    tovi::ToviIpcArg request = chat(QStringLiteral("x"));
    // A QVariantMap as body is neither text, bytes nor a JSON object, the three kinds the manager
    // can write into. For "ext" the same type is accepted, so the two must not be confused.
    request.argMap.insert(QStringLiteral("data"), QVariantMap{{QStringLiteral("content"), QStringLiteral("x")}});
    const QVariantMap before = request.argMap;
    QString taskId;

    // Still true: a body that cannot be completed is logged and sent without an identifier,
    // neither held nor failed.
    QVERIFY(manager.handlerSessionRequest(request, taskId, nullptr, QString()));

    QCOMPARE(request.argMap, before);
    // Exactly one line is expected, naming the body's type by its QMetaType number.
    QCOMPARE(log.count(QStringLiteral("data.type: %1, convert error").arg(int(QMetaType::QVariantMap))), 1);
}

void KSessionManagerTest::heldWhileCreatingThenReleased()
{
    KSessionManager manager;
    openSession(manager, false, QStringLiteral("S1"));
    // Set up before the expiry fires, because the creation is requested during that call.
    QSignalSpy creations(&manager, &KSessionManager::sigCreateSession);
    QSignalSpy released(&manager, &KSessionManager::sigSessionRequest);
    fireExpiry(manager);
    QCOMPARE(manager.sessionState(), KSessionManager::Creating);
    QCOMPARE(creations.count(), 1);
    QCOMPARE(creations.first().first().value<tovi::ToviIpcArg>().action, QStringLiteral("get_chat_session"));
    // The old identifier stays until the new one is read.
    QCOMPARE(manager.sessionId(), QStringLiteral("S1"));

    QObject first, second;
    tovi::ToviIpcArg a = chat(QStringLiteral("a"));
    // A close that arrives during a renewal waits like any other request. The same close in the
    // invalid state fails at once, see closeWithoutSessionFails.
    tovi::ToviIpcArg b = chat(QStringLiteral("b"), false, QStringLiteral("Close_Session"));
    QString idA, idB;
    QVERIFY(!manager.handlerSessionRequest(a, idA, &first, QStringLiteral("onA")));
    QVERIFY(!manager.handlerSessionRequest(b, idB, &second, QStringLiteral("onB")));
    QVERIFY(idA != idB);
    // Waiting requests do not ask for a session themselves; the one creation under way serves them
    // both.
    QCOMPARE(creations.count(), 1);
    // A held request must stay untouched. The manager still knows S1 at this point, and writing it
    // in would tie the request to the session being replaced.
    QVERIFY(!bodyOf(a).contains(QStringLiteral("chat_sess_id")));

    QVERIFY(manager.handlerSessionResponse(
        QStringLiteral("c2"), result(QStringLiteral("c2"), classicSessionData(QStringLiteral("S2"), 3600), true), classicCreate()));

    QCOMPARE(manager.sessionState(), KSessionManager::Valid);
    QCOMPARE(manager.sessionId(), QStringLiteral("S2"));
    // The manager lets go of the requests as it releases them. They are sent again as new requests
    // with new identifiers, so the old ones would never be answered.
    QVERIFY(manager.sessionCallbackIds().isEmpty());
    // One signal carries all the waiting requests, keyed by task identifier, with the receiver and
    // callback each was handed in with.
    QCOMPARE(released.count(), 1);
    const Requests requests = released.first().first().value<Requests>();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.value(idA).hostObj.data(), &first);
    QCOMPARE(requests.value(idA).callbackMethod, QStringLiteral("onA"));
    QCOMPARE(requests.value(idB).hostObj.data(), &second);
    QCOMPARE(requests.value(idB).arg.action, QStringLiteral("Close_Session"));
}

void KSessionManagerTest::creationErrorFailsHeldOnce()
{
    KSessionManager manager;
    // In milliseconds because the session is v5. The timer must be armed or fireExpiry() fails.
    openSession(manager, true, QStringLiteral("S1"), 600000);
    fireExpiry(manager);
    QObject receiver;
    QStringList ids;
    for (int i = 0; i < 3; ++i) {
        tovi::ToviIpcArg request = chat(QString::number(i), true);
        QString id;
        QVERIFY(!manager.handlerSessionRequest(request, id, &receiver, QStringLiteral("onResult")));
        ids.append(id);
    }
    QSignalSpy responses(&manager, &KSessionManager::sigSessionResponse);
    QSignalSpy released(&manager, &KSessionManager::sigSessionRequest);

    // The error code is what makes this a refusal. A refused creation ends the waiting requests,
    // whereas an unreadable answer without a code keeps them waiting.
    QVERIFY(manager.handlerSessionResponse(QStringLiteral("c2"), result(QStringLiteral("c2"), QString(), true, QStringLiteral("50012")),
                                           v5Create()));

    QCOMPARE(manager.sessionState(), KSessionManager::Invalid);
    QVERIFY(manager.sessionId().isEmpty());
    // The times are reset together with the identifier, so nothing of S1 can be used to arm a
    // timer for a session that no longer exists.
    QCOMPARE(manager.createAt(), qint64(0));
    QCOMPARE(manager.expireAt(), qint64(0));
    QCOMPARE(manager.expireTimeInterval(), qint64(0));
    QVERIFY(manager.sessionCallbackIds().isEmpty());
    QCOMPARE(released.count(), 0);
    QCOMPARE(responses.count(), 1);
    const Responses failed = responses.first().first().value<Responses>();
    // QMap returns its keys sorted, while the identifiers were collected in the order of the
    // requests, so they have to be sorted before the comparison.
    ids.sort();
    QCOMPARE(failed.keys(), ids);
    for (auto it = failed.constBegin(); it != failed.constEnd(); ++it) {
        QCOMPARE(it->result.state, int(tovi::StateSessionInvalid));
        QCOMPARE(it->result.resultMap.value(QStringLiteral("error_message")).toString(), QStringLiteral("FailedOnSessionInvalid"));
        // Each failure must name its own request: a result built once and shared by all three
        // would pass the other checks and fail here.
        QCOMPARE(it->result.resultMap.value(QStringLiteral("taskId")).toString(), it.key());
        QCOMPARE(it->hostObj.data(), &receiver);
    }

    // A second failed creation has nobody left to fail.
    manager.handlerSessionResponse(QStringLiteral("c3"), result(QStringLiteral("c3"), QString(), true, QStringLiteral("50012")),
                                   v5Create());
    QCOMPARE(responses.count(), 1);
}

void KSessionManagerTest::unreadableCreationKeepsHeld_data()
{
    QTest::addColumn<QVariant>("data");
    QTest::addColumn<QString>("logLine");
    QTest::addRow("no data") << QVariant() << QStringLiteral("data of copilotIpcResult is null");
    QTest::addRow("not JSON") << QVariant(QStringLiteral("<html>")) << QStringLiteral("fail to JsonHelper::convertStringToQJson");
    // An empty object is valid JSON, yet it counts as a failed conversion and gives the same log
    // line as text that is no JSON.
    QTest::addRow("empty object") << QVariant(QStringLiteral("{}")) << QStringLiteral("fail to JsonHelper::convertStringToQJson");
}

void KSessionManagerTest::unreadableCreationKeepsHeld()
{
    QFETCH(QVariant, data);
    QFETCH(QString, logLine);
    LogCapture log;
    KSessionManager manager;
    openSession(manager, false, QStringLiteral("S1"));
    // Brings the manager into the creating state, the one in which the request below is held
    // instead of sent.
    fireExpiry(manager);
    tovi::ToviIpcArg request = chat(QStringLiteral("a"));
    QString id;
    QVERIFY(!manager.handlerSessionRequest(request, id, nullptr, QString()));
    QSignalSpy creations(&manager, &KSessionManager::sigCreateSession);
    QSignalSpy released(&manager, &KSessionManager::sigSessionRequest);
    QSignalSpy responses(&manager, &KSessionManager::sigSessionResponse);

    // result() takes its data as text, so the entry is overwritten afterwards to allow the row
    // with an invalid QVariant.
    tovi::ToviIpcResult r = result(QStringLiteral("c2"), QString(), true);
    r.resultMap.insert(QStringLiteral("data"), data);
    QVERIFY(manager.handlerSessionResponse(QStringLiteral("c2"), r, classicCreate()));

    QVERIFY(log.contains(logLine));
    QCOMPARE(manager.sessionState(), KSessionManager::Invalid);
    // An answer without an error code that cannot be read does not end the waiting request. It
    // stays held, in the invalid state, until another creation settles it.
    QCOMPARE(manager.sessionCallbackIds(), QStringList{id});
    // A sum of 0 means neither signal was emitted: the request was not released and not failed.
    QCOMPARE(released.count() + responses.count(), 0);

    // The next session request starts another creation and is held with the first.
    tovi::ToviIpcArg next = chat(QStringLiteral("b"));
    QString nextId;
    // In the invalid state the stored creation request is still there, so a new request starts
    // another attempt. In the uninitialised state it would fail instead.
    QVERIFY(!manager.handlerSessionRequest(next, nextId, nullptr, QString()));
    QCOMPARE(manager.sessionState(), KSessionManager::Creating);
    // The spy was set up after the expiry, so the creation that ended unreadable is not part of
    // this count.
    QCOMPARE(creations.count(), 1);
    QCOMPARE(manager.sessionCallbackIds().size(), 2);
}

// The third outcome of a creation that brings no session: a refusal fails the waiting requests, an
// unreadable answer keeps them, and a readable one with an empty identifier releases them.
void KSessionManagerTest::emptyIdentifierReleasesWithoutSession()
{
    KSessionManager manager;
    openSession(manager, false, QStringLiteral("S1"));
    fireExpiry(manager);
    tovi::ToviIpcArg request = chat(QStringLiteral("a"));
    QString id;
    QVERIFY(!manager.handlerSessionRequest(request, id, nullptr, QString()));
    QSignalSpy released(&manager, &KSessionManager::sigSessionRequest);

    QVERIFY(manager.handlerSessionResponse(QStringLiteral("c2"),
                                           result(QStringLiteral("c2"), QStringLiteral(R"({"chat_sess_id":""})"), true), classicCreate()));

    QCOMPARE(manager.sessionState(), KSessionManager::Invalid);
    QCOMPARE(released.count(), 1);
    tovi::ToviIpcArg resent = released.first().first().value<Requests>().value(id).arg;
    // Without a session nothing is written, not even an empty "chat_sess_id", so the request goes
    // out just as the caller made it.
    manager.insertSessionId(resent);
    QVERIFY(!bodyOf(resent).contains(QStringLiteral("chat_sess_id")));
}

void KSessionManagerTest::recreationAskedOnce()
{
    KSessionManager manager;
    openSession(manager, false, QStringLiteral("S1"));
    tovi::ToviIpcArg request = chat(QStringLiteral("a"));
    QString id;
    // Sent while S1 is valid and then left unanswered, so that its "50101" can arrive during the
    // renewal.
    QVERIFY(manager.handlerSessionRequest(request, id, nullptr, QString()));
    QSignalSpy creations(&manager, &KSessionManager::sigCreateSession);

    fireExpiry(manager);
    // The second expiry below is raised directly because fireExpiry() insists on an armed timer,
    // and this one is stopped while the creation runs.
    QCOMPARE(creations.count(), 1);
    // Expiry again, and "50101" while the creation runs, ask for nothing more.
    QVERIFY(QMetaObject::invokeMethod(manager.expireTimer(), "timeout"));
    // False means the result must not reach the caller. The request is not over: it stays with the
    // manager and waits for the session being created.
    QVERIFY(!manager.handlerSessionResponse(id, result(id, QString(), true, QStringLiteral("50101")), request));
    QCOMPARE(creations.count(), 1);
    QCOMPARE(manager.sessionState(), KSessionManager::Creating);
    QCOMPARE(manager.sessionCallbackIds(), QStringList{id});
}

void KSessionManagerTest::answerInProgressNotSentAgain_data()
{
    QTest::addColumn<bool>("creationFails");
    // Both outcomes are run because releasing and failing the waiting requests each have to pass
    // over the one that is being answered.
    QTest::addRow("new session read") << false;
    QTest::addRow("new session refused") << true;
}

void KSessionManagerTest::answerInProgressNotSentAgain()
{
    QFETCH(bool, creationFails);
    KSessionManager manager;
    openSession(manager, false, QStringLiteral("S1"));
    QObject receiver;
    tovi::ToviIpcArg streaming = chat(QStringLiteral("streaming"));
    QString streamingId;
    QVERIFY(manager.handlerSessionRequest(streaming, streamingId, &receiver, QStringLiteral("onResult")));
    // The false marks a partial result. From now on the request counts as being answered, and
    // sending it again would give its receiver a second answer mixed into the first.
    QVERIFY(manager.handlerSessionResponse(streamingId, result(streamingId, QStringLiteral("{}"), false), streaming));
    // Renewed while that answer streams; one request waits for the new session.
    fireExpiry(manager);
    tovi::ToviIpcArg waiting = chat(QStringLiteral("waiting"));
    QString waitingId;
    QVERIFY(!manager.handlerSessionRequest(waiting, waitingId, &receiver, QStringLiteral("onResult")));
    QSignalSpy released(&manager, &KSessionManager::sigSessionRequest);
    QSignalSpy failed(&manager, &KSessionManager::sigSessionResponse);

    const tovi::ToviIpcResult created = creationFails ? result(QStringLiteral("c2"), QString(), true, QStringLiteral("50012"))
                                                      : result(QStringLiteral("c2"), classicSessionData(QStringLiteral("S2"), 3600), true);
    QVERIFY(manager.handlerSessionResponse(QStringLiteral("c2"), created, classicCreate()));

    // Only the waiting request is sent, or failed; the one being answered is neither.
    QSignalSpy &settled = creationFails ? failed : released;
    QCOMPARE(released.count() + failed.count(), 1);
    QCOMPARE(settled.count(), 1);
    const QStringList settledIds =
        creationFails ? settled.first().first().value<Responses>().keys() : settled.first().first().value<Requests>().keys();
    QCOMPARE(settledIds, QStringList{waitingId});
    // The request being answered stays registered across the change of session, so that its
    // remaining results are still recognised.
    QCOMPARE(manager.sessionCallbackIds(), QStringList{streamingId});

    // Its answer goes on to its last result, which ends it.
    QVERIFY(manager.handlerSessionResponse(streamingId, result(streamingId, QStringLiteral("{}"), true), streaming));
    QVERIFY(manager.sessionCallbackIds().isEmpty());
    QCOMPARE(released.count() + failed.count(), 1);
}

void KSessionManagerTest::expiredSwallowedOnlyOnFirstAttempt()
{
    KSessionManager manager;
    openSession(manager, false, QStringLiteral("S1"));
    tovi::ToviIpcArg request = chat(QStringLiteral("a"));
    QString id;
    QVERIFY(manager.handlerSessionRequest(request, id, nullptr, QString()));
    QSignalSpy creations(&manager, &KSessionManager::sigCreateSession);
    QSignalSpy released(&manager, &KSessionManager::sigSessionRequest);

    // "50101" is withheld from the caller and starts a renewal by itself, without waiting for the
    // timer.
    QVERIFY(!manager.handlerSessionResponse(id, result(id, QString(), true, QStringLiteral("50101")), request));
    QCOMPARE(creations.count(), 1);
    QCOMPARE(manager.sessionState(), KSessionManager::Creating);
    // With the creation already under way, the old session's timer must not run on and expire a
    // second time.
    QVERIFY(!manager.expireTimer()->isActive());

    QVERIFY(manager.handlerSessionResponse(
        QStringLiteral("c2"), result(QStringLiteral("c2"), classicSessionData(QStringLiteral("S2"), 3600), true), classicCreate()));
    QCOMPARE(released.count(), 1);
    // The request comes back for sending although it had already gone out once, because its only
    // answer was the swallowed error.
    QVERIFY(released.first().first().value<Requests>().contains(id));

    // The re-sent request travels under a new identifier the manager does not hold: its
    // "50101" reaches the caller and starts nothing, and its results leave the timer alone.
    tovi::ToviIpcArg resent = released.first().first().value<Requests>().value(id).arg;
    manager.insertSessionId(resent);
    QCOMPARE(bodyOf(resent).value(QStringLiteral("chat_sess_id")).toString(), QStringLiteral("S2"));
    // Reading S2 armed the timer. It is stopped so that a restart by the next result would be
    // visible.
    manager.expireTimer()->stop();
    QVERIFY(manager.handlerSessionResponse(QStringLiteral("resent"), result(QStringLiteral("resent"), QString(), false), resent));
    QVERIFY(!manager.expireTimer()->isActive());
    // True: the error is passed on this time. Swallowing it again could go round in circles, with
    // each new session followed by another "50101" and another creation.
    QVERIFY(manager.handlerSessionResponse(QStringLiteral("resent"),
                                           result(QStringLiteral("resent"), QString(), true, QStringLiteral("50101")), resent));
    QCOMPARE(creations.count(), 1);
    QCOMPARE(manager.sessionState(), KSessionManager::Valid);
}

void KSessionManagerTest::firstResultPushesExpiryBack()
{
    KSessionManager manager;
    openSession(manager, false, QStringLiteral("S1"), 3600);
    tovi::ToviIpcArg request = chat(QStringLiteral("a"));
    QString id;
    QVERIFY(manager.handlerSessionRequest(request, id, nullptr, QString()));
    QTimer *timer = manager.expireTimer();
    // Stopped by hand, so that an active timer afterwards can only come from the result that
    // follows.
    timer->stop();

    QVERIFY(manager.handlerSessionResponse(id, result(id, QStringLiteral("{}"), false), request));
    QVERIFY(timer->isActive());
    // The full delay is set again, 3600000 - 5000, not what was left of the previous one.
    QCOMPARE(timer->interval(), 3595000);
    QCOMPARE(manager.sessionCallbackIds(), QStringList{id});

    // The same trick for the second result, now with the opposite expectation: only the first
    // result of a request moves the expiry, so a long answer does not restart it with every part.
    timer->stop();
    QVERIFY(manager.handlerSessionResponse(id, result(id, QStringLiteral("{}"), true), request));
    QVERIFY(!timer->isActive());
    // The last result ends the request and removes it, whereas the partial one before left it
    // registered.
    QVERIFY(manager.sessionCallbackIds().isEmpty());

    // With a lifetime of 0 no result arms anything.
    KSessionManager noLifetime;
    openSession(noLifetime, false, QStringLiteral("S1"), 0);
    tovi::ToviIpcArg other = chat(QStringLiteral("b"));
    // The identifier variable is used again: the handler overwrites it, and the earlier request
    // belongs to another manager.
    QVERIFY(noLifetime.handlerSessionRequest(other, id, nullptr, QString()));
    QVERIFY(noLifetime.handlerSessionResponse(id, result(id, QStringLiteral("{}"), false), other));
    QVERIFY(!noLifetime.expireTimer() || !noLifetime.expireTimer()->isActive());
}

void KSessionManagerTest::expiryRestartNeedsALifetime_data()
{
    QTest::addColumn<bool>("v5");
    QTest::addColumn<double>("lifetime");
    QTest::addColumn<bool>("restarted");
    QTest::addRow("classic 3600 s") << false << 3600.0 << true;
    // 1 s is far below the reserve of 5 s, so a running timer cannot serve as proof of the
    // restart. This row and the one with 1 ms are why the test counts a log line instead.
    QTest::addRow("classic 1 s") << false << 1.0 << true;
    QTest::addRow("classic 0") << false << 0.0 << false;
    QTest::addRow("v5 600000 ms") << true << 600000.0 << true;
    QTest::addRow("v5 1 ms") << true << 1.0 << true;
    QTest::addRow("v5 0") << true << 0.0 << false;
}

// A session request's first result pushes the expiry back only when the session has a lifetime
// of at least 1: with none, no result restarts anything, nor says it did.
void KSessionManagerTest::expiryRestartNeedsALifetime()
{
    QFETCH(bool, v5);
    QFETCH(double, lifetime);
    QFETCH(bool, restarted);
    KSessionManager manager;
    openSession(manager, v5, QStringLiteral("S1"), lifetime);
    tovi::ToviIpcArg request = chat(QStringLiteral("a"), v5);
    QString id;
    QVERIFY(manager.handlerSessionRequest(request, id, nullptr, QString()));
    // Starts after the session was opened and the request sent, so the count covers the first
    // result alone.
    LogCapture log;
    QVERIFY(manager.handlerSessionResponse(id, result(id, QStringLiteral("{}"), false), request));
    // The text is compared exactly as the manager writes it, so a change to that message has to be
    // repeated here.
    QCOMPARE(log.count(QStringLiteral("session action excute, reset session expired Timer")), restarted ? 1 : 0);
    if (!restarted)
        QVERIFY(!manager.expireTimer() || !manager.expireTimer()->isActive());
}

void KSessionManagerTest::closeClearsSession_data()
{
    QTest::addColumn<bool>("v5");
    QTest::addColumn<tovi::ToviIpcArg>("close");
    QTest::addRow("classic") << false << chat(QString(), false, QStringLiteral("close_session"));
    QTest::addRow("classic in capitals") << false << chat(QString(), false, QStringLiteral("CLOSE_Session"));
    // A v5 close has no action of its own: the request is recognised by the flag, the HTTP switch
    // and the path.
    QTest::addRow("v5 close path") << true
                                   << withExt(chat(QString(), false, QStringLiteral("http_request")),
                                              QJsonObject{{QStringLiteral("enable_v5"), true},
                                                          {QStringLiteral("use_http"), true},
                                                          {QStringLiteral("api_path"), QStringLiteral("/office/v5/ai/sessions/S1/close")}});
}

void KSessionManagerTest::closeClearsSession()
{
    QFETCH(bool, v5);
    QFETCH(tovi::ToviIpcArg, close);
    KSessionManager manager;
    // The lifetime follows the unit of the mode, so that the timer runs in every row and stopping
    // it can be checked.
    openSession(manager, v5, QStringLiteral("S1"), v5 ? 600000 : 3600);
    QString id;
    QVERIFY(manager.handlerSessionRequest(close, id, nullptr, QString()));
    // Sending the close changes nothing yet. The session and its timer are given up only when the
    // answer arrives.
    QVERIFY(manager.expireTimer()->isActive());

    QVERIFY(manager.handlerSessionResponse(id, result(id, QStringLiteral("{}"), true), close));

    // Not the invalid state: from there the next request would start a new session, which a closed
    // one must not do.
    QCOMPARE(manager.sessionState(), KSessionManager::Uninit);
    QVERIFY(manager.sessionId().isEmpty());
    // Clearing the stored creation request is what keeps the manager from opening the session
    // again unasked. The v5 mode checked below goes back with it.
    QVERIFY(manager.createSessionArg().action.isEmpty());
    QVERIFY(manager.createSessionArg().argMap.isEmpty());
    QVERIFY(!manager.isEnableV5());
    QVERIFY(!manager.expireTimer()->isActive());
    QVERIFY(manager.sessionCallbackIds().isEmpty());

    // Without a session, chat fails again.
    QSignalSpy responses(&manager, &KSessionManager::sigSessionResponse);
    tovi::ToviIpcArg next = chat(QStringLiteral("x"), v5);
    QVERIFY(!manager.handlerSessionRequest(next, id, nullptr, QString()));
    QCOMPARE(responses.count(), 1);
}

void KSessionManagerTest::closeWithoutSessionFails()
{
    KSessionManager manager;
    manager.setCreateSessionArg(classicCreate());
    // Setting a creation request and then refusing it leaves the manager invalid but able to try
    // again, so the missing creation further down is a decision about the close and not a lack of
    // means.
    QVERIFY(manager.handlerSessionResponse(QStringLiteral("c"), result(QStringLiteral("c"), QString(), true, QStringLiteral("50001")),
                                           classicCreate()));
    QCOMPARE(manager.sessionState(), KSessionManager::Invalid);
    QSignalSpy responses(&manager, &KSessionManager::sigSessionResponse);
    QSignalSpy creations(&manager, &KSessionManager::sigCreateSession);

    tovi::ToviIpcArg close = chat(QString(), false, QStringLiteral("Close_Session"));
    QString id;
    // A chat request in this state would start a creation and wait. For a close that would mean
    // opening a session just to end it, so it fails at once with the text used when there was
    // never a session.
    QVERIFY(!manager.handlerSessionRequest(close, id, nullptr, QString()));

    QCOMPARE(creations.count(), 0);
    QCOMPARE(responses.count(), 1);
    const Responses failed = responses.first().first().value<Responses>();
    QCOMPARE(failed.value(id).result.resultMap.value(QStringLiteral("error_message")).toString(), QStringLiteral("FaileOnSessionUninit"));
    QVERIFY(manager.sessionCallbackIds().isEmpty());
}

// A host closes and asks for a new session at once; the close is answered after the new
// creation went out. Renewing that session later must send the new creation again, not an
// empty request the server cannot answer with a session (its held requests would never end).
void KSessionManagerTest::closeAnsweredAfterANewCreationKeepsIt()
{
    KSessionManager manager;
    openSession(manager, false, QStringLiteral("S1"));
    const tovi::ToviIpcArg close = chat(QString(), false, QStringLiteral("close_session"));
    // The handler writes the identifier into the copy, and the untouched original is what is
    // passed along with the answer later.
    tovi::ToviIpcArg sentClose = close;
    QString closeId;
    QVERIFY(manager.handlerSessionRequest(sentClose, closeId, nullptr, QString()));
    tovi::ToviIpcArg create = classicCreate();
    // An extra entry that makes the second creation differ from the first, so the last check can
    // tell which of the two is sent again.
    create.argMap.insert(QStringLiteral("question"), QStringLiteral("the second session"));
    manager.setCreateSessionArg(create);

    // The answer belongs to a close sent before the new creation was set. It may end S1, but it
    // must leave the newer creation request alone.
    QVERIFY(manager.handlerSessionResponse(closeId, result(closeId, QStringLiteral("{}"), true), close));
    QCOMPARE(manager.createSessionArg().action, QStringLiteral("get_chat_session"));
    // The new session must become valid as usual, although the late answer to the close came in
    // between.
    QVERIFY(manager.handlerSessionResponse(
        QStringLiteral("create-2"), result(QStringLiteral("create-2"), classicSessionData(QStringLiteral("S2"), 3600), true), create));
    QCOMPARE(manager.sessionId(), QStringLiteral("S2"));
    QCOMPARE(manager.sessionState(), KSessionManager::Valid);

    QSignalSpy creations(&manager, &KSessionManager::sigCreateSession);
    // Also shows that S2 has its own armed timer, since the helper checks for one before firing
    // it.
    fireExpiry(manager);
    QCOMPARE(creations.count(), 1);
    const tovi::ToviIpcArg again = creations.first().first().value<tovi::ToviIpcArg>();
    QCOMPARE(again.action, QStringLiteral("get_chat_session"));
    // The action alone would match the first creation as well. This entry proves that the request
    // set last is the one sent again.
    QCOMPARE(again.argMap.value(QStringLiteral("question")).toString(), QStringLiteral("the second session"));
}

// The class with Q_OBJECT is declared in this source file and not in a header, so the generated
// moc code has to be included after it, as the next line does.
TOVI_TEST_MAIN(KSessionManagerTest)
#include "ksessionmanagertest.moc"
