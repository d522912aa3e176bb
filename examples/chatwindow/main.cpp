// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// A Qt Widgets host of toviclient: a chat window on the assistant.
//
// Run it while an assistant server listens on the local endpoint; when none does, the host's
// cloud-service proxy starts tovi-reference-server from beside this program.

#include "chatwindow.h"

#include <lumolitewidgets/kapplication.h>

#include <QLocale>

int main(int argc, char *argv[])
{
    // The host's application object: a Widgets application that offers the host services the
    // library looks for. A plain QApplication would leave the library without a server.
    KApplication app(argc, argv);
    // The window's words in the user's language; the library's messages follow it by themselves.
    ChatWindow::installCatalogue(QLocale());
    ChatWindow window;
    window.resize(560, 400);
    window.show();
    return app.exec();
}
