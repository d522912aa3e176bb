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
///
/// The host services hand it out (KHostServices::getAccountSDK()); the message-history channel
/// listens to it.
///
/// \since 1.2
class LUMOLITE_EXPORT KAccountSdkProxy : public QObject
{
    Q_OBJECT
public:
    /// An account service without listeners.
    /// \param parent The QObject parent.
    explicit KAccountSdkProxy(QObject *parent = nullptr);
    /// Destroys the service and its connections.
    ~KAccountSdkProxy() override;

    /// Connects loginInfoChanged() to receiver's slot, given as a normalised signature in the
    /// form SLOT() makes ("1onLoginStatusChanged()") or as a plain signature
    /// ("onLoginStatusChanged()"). Asking again for the same receiver and slot keeps the one
    /// connection.
    /// \param pluginName The asking plug-in's name (unused).
    /// \param receiver The object to tell.
    /// \param slotSignature Its slot, taking no arguments.
    /// \return True when the connection was made; false when the receiver is null, has no such
    ///         slot, or is connected to it already.
    virtual bool connectToLoginInfoChanged(const QString &pluginName, QObject *receiver, const char *slotSignature);

    /// Tells every connected plug-in that the signed-in account changed.
    void announceLoginInfoChanged();

Q_SIGNALS:
    /// The signed-in account changed (a login, a logout, another account).
    void loginInfoChanged();
};

#endif
