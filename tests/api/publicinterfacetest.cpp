// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// The public headers as a contract with applications built against older ones: the virtual slots
// keep their places, the headers stay quiet under -Wnon-virtual-dtor (this file is compiled with
// it as an error), and the version header says which version they are.

#include <toviclient/icopilotnotify.h>
#include <toviclient/toviclient_version.h>

#include <QTest>

#include <new>
#include <type_traits>

// A virtual destructor would add slots; callers never delete the session manager, so its
// destructor is protected and not virtual.
static_assert(!std::has_virtual_destructor_v<tovi::ISessionManager>);
static_assert(!std::is_destructible_v<tovi::ISessionManager>);
static_assert(sizeof(tovi::ISessionManager) == sizeof(void *));

namespace {
class FakeSessionManager : public tovi::ISessionManager
{
public:
    // Its own slots come after the interface's.
    virtual ~FakeSessionManager() = default;
    QString sessionId() override
    {
        ++sessionIdCalls;
        return QStringLiteral("session-1");
    }
    bool isEnableV5() override
    {
        ++isEnableV5Calls;
        return true;
    }
    int sessionIdCalls = 0;
    int isEnableV5Calls = 0;
};
} // namespace

class PublicInterfaceTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sessionManagerSlotsKeepTheirPlaces();
    void versionHeaderNamesTheBuiltVersion();
};

void PublicInterfaceTest::sessionManagerSlotsKeepTheirPlaces()
{
#if defined(__x86_64__) && defined(__GNUC__) && !defined(_WIN32)
    // Called through the table as an application built against the first headers calls them:
    // slot 0 sessionId, slot 1 isEnableV5, and nothing before them.
    FakeSessionManager fake;
    tovi::ISessionManager *manager = &fake;
    // Read through a volatile so that the compiler cannot see which functions the slots hold and
    // must call them as the table says.
    void *const *volatile table = *reinterpret_cast<void *const *const *>(manager);

    using BoolSlot = bool (*)(tovi::ISessionManager *);
    QCOMPARE(reinterpret_cast<BoolSlot>(table[1])(manager), true);
    QCOMPARE(fake.isEnableV5Calls, 1);
    QCOMPARE(fake.sessionIdCalls, 0);

    // A class-type result is written where the caller says, its address passed before "this"
    // (Itanium C++ ABI on x86-64).
    using StringSlot = void (*)(void *result, tovi::ISessionManager *);
    alignas(QString) unsigned char storage[sizeof(QString)];
    reinterpret_cast<StringSlot>(table[0])(storage, manager);
    QString *id = std::launder(reinterpret_cast<QString *>(storage));
    QCOMPARE(*id, QStringLiteral("session-1"));
    id->~QString();
    QCOMPARE(fake.sessionIdCalls, 1);
    QCOMPARE(fake.isEnableV5Calls, 1);
#else
    QSKIP("the slot layout is checked on x86-64 with the Itanium C++ ABI");
#endif
}

// Hosts compare against the version header at compile time: it must say what was built, in each
// of its forms.
void PublicInterfaceTest::versionHeaderNamesTheBuiltVersion()
{
    QCOMPARE(QStringLiteral(TOVICLIENT_VERSION_STRING), QStringLiteral(TOVI_BUILT_VERSION));
    QCOMPARE(QStringLiteral("%1.%2.%3").arg(TOVICLIENT_VERSION_MAJOR).arg(TOVICLIENT_VERSION_MINOR).arg(TOVICLIENT_VERSION_PATCH),
             QStringLiteral(TOVI_BUILT_VERSION));
    QCOMPARE(TOVICLIENT_VERSION, TOVICLIENT_VERSION_CHECK(TOVICLIENT_VERSION_MAJOR, TOVICLIENT_VERSION_MINOR, TOVICLIENT_VERSION_PATCH));
    // Later versions compare greater, whichever part grows.
    QVERIFY(TOVICLIENT_VERSION_CHECK(1, 2, 4) > TOVICLIENT_VERSION_CHECK(1, 2, 3));
    QVERIFY(TOVICLIENT_VERSION_CHECK(1, 3, 0) > TOVICLIENT_VERSION_CHECK(1, 2, 255));
    QVERIFY(TOVICLIENT_VERSION_CHECK(2, 0, 0) > TOVICLIENT_VERSION_CHECK(1, 255, 255));
}

QTEST_GUILESS_MAIN(PublicInterfaceTest)
#include "publicinterfacetest.moc"
