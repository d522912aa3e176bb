// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "tovirequestnotify.h"

#include "tovicfggetter.h"
#include "toviclientmgr.h"

// Passes one-off calls, configuration reads and change callbacks on to the single client manager.
// The configuration reads go through the manager's getter object, which is fetched anew for each
// read and may be null. No pointer or registration is stored here.
QString ToviRequestNotify::asyncCall(const QString &method, QGenericArgument arg, QObject *hostObj, const QString &callbackMethod)
{
    return ToviClientMgr::instance()->asyncCall(method, arg, hostObj, callbackMethod, QString());
}

QString ToviRequestNotify::request(const tovi::ToviIpcArg &arg,
                                   const std::function<bool(const QString &taskId, const tovi::ToviIpcResult &result)> &callback)
{
    Q_UNUSED(arg)
    Q_UNUSED(callback)
    return QString();
}

QVariantMap ToviRequestNotify::getCopilotSceneConfig(const QVariantMap &params)
{
    ToviCfgGetter *getter = ToviClientMgr::instance()->cfgGetter();
    // Without a getter the caller receives an empty map, so it cannot tell that case from an empty
    // configuration.
    return getter ? getter->getCopilotSceneConfig(params) : QVariantMap();
}

QVariantMap ToviRequestNotify::getCopilotEntryConfig(const QVariantMap &params)
{
    ToviCfgGetter *getter = ToviClientMgr::instance()->cfgGetter();
    return getter ? getter->getCopilotEntryConfig(params) : QVariantMap();
}

QVariantMap ToviRequestNotify::getCommonConfig()
{
    ToviCfgGetter *getter = ToviClientMgr::instance()->cfgGetter();
    return getter ? getter->getCommonConfig() : QVariantMap();
}

void ToviRequestNotify::registerConfigChangedCallback(QObject *receiver, const std::function<void()> &callback)
{
    ToviClientMgr::instance()->registerConfigChangedCallback(receiver, callback);
}

void ToviRequestNotify::unregisterConfigChangedCallback(QObject *receiver, const std::function<void()> &callback)
{
    // The manager is handed the same two values as on registration; since this object remembers
    // neither, another instance may do the unregistering.
    ToviClientMgr::instance()->unregisterConfigChangedCallback(receiver, callback);
}
