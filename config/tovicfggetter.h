// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_CONFIG_TOVICFGGETTER_H
#define TOVI_CONFIG_TOVICFGGETTER_H

#include <QObject>
#include <QVariantMap>

#include <memory>

class ICfgHandle;

/// The client manager's door to remote configuration: answers the common, entry and scene
/// queries through its configuration handle and re-emits the handle's entry-changed signal.
///
/// The handle is released when the application is about to quit (or with the getter); from then
/// on every query is empty and no change is announced.
class ToviCfgGetter : public QObject
{
    Q_OBJECT
public:
    explicit ToviCfgGetter(QObject *parent = nullptr);
    ~ToviCfgGetter() override;

    QVariantMap getCopilotSceneConfig(const QVariantMap &params);
    QVariantMap getCopilotEntryConfig(const QVariantMap &params);
    QVariantMap getCommonConfig();

    void releaseCfgHandle();
    bool hasCfgHandle() const { return m_cfgHandle != nullptr; }
    /// The handle, for tests and diagnostics; null once released.
    const ICfgHandle *cfgHandle() const { return m_cfgHandle; }

Q_SIGNALS:
    void sigRcsEntryConfigChanged();

private:
    ICfgHandle *m_cfgHandle = nullptr; // a child (a KRcscombHandle), deleted early by releaseCfgHandle()
};

#endif
