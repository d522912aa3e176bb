// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "kapplication.h"

// Joins Qt's widgets application object with the host services; the Qt base is built before the
// services that receive it.
KApplication::KApplication(int &argc, char **argv)
    : QApplication(argc, argv)
    , KHostServices(this)
{
}

KApplication::~KApplication() = default;

KApplication *KApplication::instance()
{
    return qobject_cast<KApplication *>(QCoreApplication::instance());
}
