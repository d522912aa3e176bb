// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "kpluginssettings.h"

// Opens a native-format QSettings store under fixed names, taken from static functions that can
// run before the object is built.
KPluginsSettings::KPluginsSettings(QSettings::Scope scope, QObject *parent)
    : QSettings(QSettings::NativeFormat, scope, organizationName(), applicationName(), parent)
{
}

KPluginsSettings::~KPluginsSettings() = default;

QString KPluginsSettings::organizationName()
{
    return QStringLiteral("Lumo");
}

QString KPluginsSettings::applicationName()
{
    return QStringLiteral("plugins");
}
