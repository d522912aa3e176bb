// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "khostservices.h"
#include "kaccountsdkproxy.h"
#include "kcloudsvrproxy.h"
#include "kdcinfoc.h"
#include "khostservicesattachment_p.h"
#include "kxloggerlite.h"

#include <lumort/kapptranslators.h>

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

class KHostServices::Private
{
public:
    QPointer<KDcInfoC> dcInfo;
    QPointer<KAppTranslators> translator;
    QPointer<KAccountSdkProxy> accountSdk;
    QPointer<KCloudSvrProxy> cloudSvrProxy;
};

KHostServices::KHostServices(QObject *application)
    : d(std::make_unique<Private>())
{
    d->dcInfo = new KDcInfoC(application);
    d->translator = new KAppTranslators(application);
    d->accountSdk = new KAccountSdkProxy(application);
    d->cloudSvrProxy = new KCloudSvrProxy(application);
}

KHostServices::~KHostServices() = default;

namespace {
void warnAttach(const QString &text)
{
    const std::wstring module(L"lumolite");
    if (KxLoggerLite::isEnabled(module, KxLoggerLite::Warning))
        KxLoggerLite::writeWarning(module, QString(QStringLiteral("KHostServices::attachTo: ") + text).toStdWString());
}
} // namespace

KHostServices *KHostServices::instance()
{
    QCoreApplication *application = QCoreApplication::instance();
    // While the application object winds down its attached services still live a moment, but
    // nothing must reach them any more.
    if (!application)
        return nullptr;
    if (KHostServices *attached = KHostServicesAttachment::current())
        return attached;
    // Through the meta-object system rather than a C++ cast: it works the same whichever library
    // the application class lives in, and needs no shared type information between them.
    return qobject_cast<KHostServices *>(application);
}

KHostServices *KHostServices::attachTo(QCoreApplication *application)
{
    if (!application) {
        warnAttach(QStringLiteral("no application object to attach the host services to"));
        return nullptr;
    }
    if (KHostServices *own = qobject_cast<KHostServices *>(application))
        return own;
    if (KHostServices *attached = KHostServicesAttachment::current())
        return attached;
    // The services are children of the application object: Qt creates them only in its thread.
    if (QThread::currentThread() != application->thread()) {
        warnAttach(QStringLiteral("called outside the application object's thread; the host services were not attached"));
        return nullptr;
    }
    return new KHostServicesAttachment(application);
}

KDcInfoC *KHostServices::getDcInfo() const
{
    return d->dcInfo;
}

KAppTranslators *KHostServices::translator() const
{
    return d->translator;
}

KAccountSdkProxy *KHostServices::getAccountSDK() const
{
    return d->accountSdk;
}

KCloudSvrProxy *KHostServices::cloudSvrProxy() const
{
    return d->cloudSvrProxy;
}

void KHostServices::setDcInfo(KDcInfoC *service)
{
    d->dcInfo = service;
}

void KHostServices::setTranslator(KAppTranslators *service)
{
    d->translator = service;
}

void KHostServices::setAccountSDK(KAccountSdkProxy *service)
{
    d->accountSdk = service;
}

void KHostServices::setCloudSvrProxy(KCloudSvrProxy *service)
{
    d->cloudSvrProxy = service;
}
