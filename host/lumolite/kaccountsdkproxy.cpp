// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "kaccountsdkproxy.h"

#include <QMetaMethod>

KAccountSdkProxy::KAccountSdkProxy(QObject *parent)
    : QObject(parent)
{
}

KAccountSdkProxy::~KAccountSdkProxy() = default;

bool KAccountSdkProxy::connectToLoginInfoChanged(const QString &pluginName, QObject *receiver, const char *slotSignature)
{
    Q_UNUSED(pluginName)
    if (!receiver || !slotSignature)
        return false;
    QByteArray signature(slotSignature);
    // Accept SLOT()'s coded form as well as a plain signature.
    if (!signature.isEmpty() && signature.at(0) >= '0' && signature.at(0) <= '9')
        signature.remove(0, 1);
    const int index = receiver->metaObject()->indexOfMethod(QMetaObject::normalizedSignature(signature.constData()).constData());
    if (index < 0)
        return false;
    const QMetaMethod slot = receiver->metaObject()->method(index);
    const QMetaMethod signal = QMetaMethod::fromSignal(&KAccountSdkProxy::loginInfoChanged);
    // A plug-in that asks twice is still told once per change.
    return bool(QObject::connect(this, signal, receiver, slot, Qt::UniqueConnection));
}

void KAccountSdkProxy::announceLoginInfoChanged()
{
    Q_EMIT loginInfoChanged();
}
