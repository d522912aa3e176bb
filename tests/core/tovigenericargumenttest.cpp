// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// A request passed through the exported interface is recognised by its meta-type, under every
// spelling Q_ARG accepts for it, and nothing else passes for one.

#include "tovigenericargument.h"

#include "tovitestmain.h"

#include <QTest>

class ToviGenericArgumentTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls initTestCase before the other slots. The registration ties the type to its
    // name at run time, which the lookups by spelling depend on.
    void initTestCase() { qRegisterMetaType<tovi::ToviIpcArg>("tovi::ToviIpcArg"); }
    void spelling_data();
    void spelling();
};

void ToviGenericArgumentTest::spelling_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("isRequest");
    QTest::addRow("as declared") << QByteArray("tovi::ToviIpcArg") << true;
    // Qt's type name normalisation drops a const reference, so these spellings all lead back to
    // the plain type. A pointer is a type of its own and stays different.
    QTest::addRow("const reference") << QByteArray("const tovi::ToviIpcArg &") << true;
    QTest::addRow("const reference, no space") << QByteArray("const tovi::ToviIpcArg&") << true;
    QTest::addRow("east const") << QByteArray("tovi::ToviIpcArg const &") << true;
    QTest::addRow("the result record") << QByteArray("tovi::ToviIpcResult") << false;
    QTest::addRow("a map") << QByteArray("QVariantMap") << false;
    QTest::addRow("unknown type") << QByteArray("tovi::Unknown") << false;
    QTest::addRow("pointer") << QByteArray("tovi::ToviIpcArg*") << false;
}

void ToviGenericArgumentTest::spelling()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, isRequest);
    const tovi::ToviIpcArg request{QStringLiteral("chat"), {{QStringLiteral("question"), QStringLiteral("hi")}}};
    // QGenericArgument keeps just the name and the address, so the request has to outlive it. The
    // data is a real request in every row, which leaves the name alone to decide the outcome.
    const QGenericArgument arg(name.constData(), &request);
    QCOMPARE(tovi::ipcArgIn(arg) == &request, isRequest);
    // When the type does not match, the result is a record with an empty action.
    QCOMPARE(tovi::ipcArgFromGenericArgument(arg).action, isRequest ? QStringLiteral("chat") : QString());
    QCOMPARE(tovi::genericArgumentHolds(arg, qMetaTypeId<tovi::ToviIpcArg>()), isRequest);
    // No data, whatever the name: nothing to unpack.
    QVERIFY(!tovi::ipcArgIn(QGenericArgument(name.constData(), nullptr)));
}

TOVI_TEST_MAIN(ToviGenericArgumentTest)
#include "tovigenericargumenttest.moc"
