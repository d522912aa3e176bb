// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_TESTS_TOVITESTMAIN_H
#define TOVI_TESTS_TOVITESTMAIN_H

#include <lumolite/kcoreapplication.h>

#include <QStandardPaths>
#include <QTest>

/// Like QTEST_GUILESS_MAIN, but the application object is the host's KCoreApplication, as it is
/// in every application that loads the library.
#define TOVI_TEST_MAIN(TestObject)                                                                                                         \
    int main(int argc, char *argv[])                                                                                                       \
    {                                                                                                                                      \
        QStandardPaths::setTestModeEnabled(true);                                                                                          \
        if (!qEnvironmentVariableIsSet("TOVI_ASSISTANT_SERVER"))                                                                           \
            qputenv("TOVI_ASSISTANT_SERVER", "/nonexistent/tovi-assistant-server");                                                        \
        KCoreApplication app(argc, argv);                                                                                                  \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                                           \
        TestObject tc;                                                                                                                     \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                                         \
        return QTest::qExec(&tc, argc, argv);                                                                                              \
    }

#endif
