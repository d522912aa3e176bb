// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef LUMOLITEGUI_KGUIAPPLICATION_H
#define LUMOLITEGUI_KGUIAPPLICATION_H

#include <lumolite/khostservices.h>
#include <lumolitegui/lumolitegui_export.h>

#include <QGuiApplication>

/// The application object of a GUI host built on Qt GUI alone (Qt Quick, a QWindow of its own).
/// It offers the host services, as KCoreApplication does for hosts without a GUI.
class LUMOLITEGUI_EXPORT KGuiApplication : public QGuiApplication, public KHostServices
{
    Q_OBJECT
    Q_INTERFACES(KHostServices)
public:
    KGuiApplication(int &argc, char **argv);
    ~KGuiApplication() override;

    /// The application object when it is a KGuiApplication, else null.
    static KGuiApplication *instance();
};

#endif
