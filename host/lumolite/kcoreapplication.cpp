// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "kcoreapplication.h"

// The QCoreApplication base is built first, so the services that KHostServices creates get a
// finished QObject as their parent.
KCoreApplication::KCoreApplication(int &argc, char **argv)
    : QCoreApplication(argc, argv)
    , KHostServices(this)
{
}

KCoreApplication::~KCoreApplication() = default;

KCoreApplication *KCoreApplication::instance()
{
    return qobject_cast<KCoreApplication *>(QCoreApplication::instance());
}
