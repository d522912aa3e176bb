// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "kguiapplication.h"

// Joins Qt's GUI application object with the host services; the Qt base is built first, then
// passed to the services.
KGuiApplication::KGuiApplication(int &argc, char **argv)
    : QGuiApplication(argc, argv)
    , KHostServices(this)
{
}

KGuiApplication::~KGuiApplication() = default;

KGuiApplication *KGuiApplication::instance()
{
    return qobject_cast<KGuiApplication *>(QCoreApplication::instance());
}
