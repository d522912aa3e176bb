// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef LUMOLITE_KACCOUNTSDKPROXY_H
#define LUMOLITE_KACCOUNTSDKPROXY_H

#include <lumolite/lumolite_export.h>

#include <QObject>
#include <QString>

/// The host's account service. Plug-ins ask to hear when the signed-in account changes; the host
/// announces a change with announceLoginInfoChanged().
class LUMOLITE_EXPORT KAccountSdkProxy : public QObject
{
    Q_OBJECT
public:
    explicit KAccountSdkProxy(QObject *parent = nullptr);
    ~KAccountSdkProxy() override;

    /// Connects loginInfoChanged() to receiver's slot, given as a normalised signature in the
    /// form SLOT() makes ("1onLoginStatusChanged()") or as a plain signature
    /// ("onLoginStatusChanged()"). False when the receiver is null or has no such slot. Asking
    /// again for the same receiver and slot keeps the one connection (and returns false).
    virtual bool connectToLoginInfoChanged(const QString &pluginName, QObject *receiver, const char *slotSignature);

    /// Tells every connected plug-in that the signed-in account changed.
    void announceLoginInfoChanged();

Q_SIGNALS:
    void loginInfoChanged();
};

#endif
