// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_INSTRUCTION_TOVIINSTRUCTIONCENTERNOTIFY_H
#define TOVI_INSTRUCTION_TOVIINSTRUCTIONCENTERNOTIFY_H

#include "kchannelcob.h"

#include <toviclient/icopilotnotify.h>
#include <toviclient/tovitypes.h>

#include <QMap>
#include <QObject>
#include <QString>
#include <QVariantMap>

/// The instruction-centre channel: saved instructions (prompt templates), their categories and
/// their composition.
///
/// asyncCall() names one of the eleven operation slots below and passes the parameters as
/// Q_ARG(QVariantMap, ...). Each operation becomes one request whose action is the operation's
/// name in snake case ("instructionList" -> "instruction_list"); its results reach the caller's
/// receiver under the identifier asyncCall() returned. With the plug-in setting
/// "toviclient/isMockDataTest" on, the results of four listing operations carry built-in sample
/// documents as their "data".
class ToviInstructionCenterNotify : public QObject, public tovi::ICopilotNotify
{
    Q_OBJECT
public:
    explicit ToviInstructionCenterNotify(QObject *parent = nullptr);
    ~ToviInstructionCenterNotify() override;

    QString asyncCall(const QString &method, QGenericArgument arg, QObject *hostObj, const QString &callbackMethod) override;
    /// Not offered by this channel: returns an empty identifier and never calls back.
    QString request(const tovi::ToviIpcArg &arg,
                    const std::function<bool(const QString &taskId, const tovi::ToviIpcResult &result)> &callback) override;

    /// Sends one request under taskId.
    void unifyInstructionCenterCopilotCall(const QString &action, const QString &taskId, const QVariantMap &params);

    // Read access for tests and diagnostics.
    bool hasCallback(const QString &taskId) const;
    int callbackCount() const { return m_callbacks.size(); }
    QString methodOf(const QString &taskId) const;

protected:
    /// The channel's one way out: hands arg to the client manager under taskId, with this
    /// channel's "onCopilotResponse" as receiver.
    virtual void sendRequest(const QString &taskId, const tovi::ToviIpcArg &arg);

    // The meta-object's slot order is part of how hosts see the channel: keep it.
private Q_SLOTS:
    void instructionCreate(QString taskId, QVariantMap params);
    void instructionEdit(QString taskId, QVariantMap params);
    void instructionDelete(QString taskId, QVariantMap params);
    void instructionDetails(QString taskId, QVariantMap params);
    void instructionManagerUpdate(QString taskId, QVariantMap params);
    void instructionManagerList(QString taskId, QVariantMap params);
    void instructionComposition(QString taskId, QVariantMap params);
    void instructionList(QString taskId, QVariantMap params);
    void instructionOperation(QString taskId, QVariantMap params);
    void instructionCategory(QString taskId, QVariantMap params);
    void instructionApply(QString taskId, QVariantMap params);
    void onCopilotResponse(QString taskId, tovi::ToviIpcResult result);

private:
    /// Puts the sample document of operation into result's "data" when the setting asks for it.
    static void applyMockData(const QString &operation, tovi::ToviIpcResult &result);

    QMap<QString, KChannelCob> m_callbacks;
    QMap<QString, QString> m_methods;
};

#endif
