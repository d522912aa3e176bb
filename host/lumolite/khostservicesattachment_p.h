// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef LUMOLITE_KHOSTSERVICESATTACHMENT_P_H
#define LUMOLITE_KHOSTSERVICESATTACHMENT_P_H

// Not API, not installed: the host services that KHostServices::attachTo() gives an application
// object whose class offers none.

#include "khostservices.h"

#include <QObject>

/// The default host services as a child of the application object they were attached to. While
/// one lives it is the attached set that KHostServices::instance() returns; destroyed with the
/// application (or before it), it stops being found.
class KHostServicesAttachment : public QObject, public KHostServices
{
    Q_OBJECT
    Q_INTERFACES(KHostServices)
public:
    explicit KHostServicesAttachment(QCoreApplication *application);
    ~KHostServicesAttachment() override;

    /// The living attachment, or null. Safe from any thread and cheap: every call of the library
    /// asks.
    static KHostServices *current();
};

#endif
