// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_API_TOVIREQUESTNOTIFY_H
#define TOVI_API_TOVIREQUESTNOTIFY_H

#include <toviclient/icopilotnotify.h>

/// The plain request channel: passes one-off calls to the client manager unchanged and gives
/// read access to the remote configuration. It keeps no state: every instance behaves the same.
class ToviRequestNotify : public tovi::ICopilotRequestNotify
{
public:
    ToviRequestNotify() = default;
    ~ToviRequestNotify() override = default;

    QString asyncCall(const QString &method, QGenericArgument arg, QObject *hostObj, const QString &callbackMethod) override;
    QString request(const tovi::ToviIpcArg &arg,
                    const std::function<bool(const QString &taskId, const tovi::ToviIpcResult &result)> &callback) override;
    QVariantMap getCopilotSceneConfig(const QVariantMap &params) override;
    QVariantMap getCopilotEntryConfig(const QVariantMap &params) override;
    QVariantMap getCommonConfig() override;
    void registerConfigChangedCallback(QObject *receiver, const std::function<void()> &callback) override;
    void unregisterConfigChangedCallback(QObject *receiver, const std::function<void()> &callback) override;
};

#endif
