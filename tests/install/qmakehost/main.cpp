// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// Prints the installed library's version and one of its error messages: the public headers
// compile in a qmake project and an exported function links and runs.
#include <toviclient/toviclient.h>
#include <toviclient/toviclient_version.h>

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    InitErrorMessageResource();
    QString message;
    GetErrorMessage(QStringLiteral("50016"), message, 0);
    QTextStream(stdout) << "toviclient " << TOVICLIENT_VERSION_STRING << ": " << message << '\n';
    return message.isEmpty() ? 1 : 0;
}
