// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_CONFIG_KRCSCOMBHANDLE_H
#define TOVI_CONFIG_KRCSCOMBHANDLE_H

#include "icfghandle.h"
#include "toviconfigrequest.h"

#include <lumolite/krcscombdata.h>

#include <QMap>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <memory>

/// Reads the assistant's common, entry and scene configuration out of the host's remote
/// configuration (KRcscomb) and keeps it.
///
/// A query first makes sure the data is loaded: when the host component has finished its project
/// the load runs inside the query; otherwise the handle waits for the component's report and
/// loads then, and the query returns what was cached before. Common and entry configuration are
/// read once; sigRcsEntryConfigChanged() is emitted once, when the entry configuration arrives.
/// Scene configurations are read once per component that has any.
class KRcscombHandle : public QObject, public ICfgHandle
{
    Q_OBJECT
public:
    /// Project chosen by what the installation supports (KRcscombProject::isSupported()).
    KRcscombHandle();
    /// Project 128 when supportProject is true, otherwise 60.
    explicit KRcscombHandle(bool supportProject);
    ~KRcscombHandle() override;

    QVariantMap getCopilotSceneConfig(const QVariantMap &params) override;
    QVariantMap getCommonConfig() override;
    QVariantMap getCopilotEntryConfig(const QVariantMap &params) override;

    qint64 projectId() const;
    /// Entry module identifier of a component (the application when component is empty); 0 when
    /// the name is unknown or the application has no name.
    qint64 getRcscombCfgEntryModuleId(const QString &component) const;
    /// Project identifier of the common configuration of a component; 0 when unknown.
    qint64 getRcscombCommonCfgId(const QString &component) const;

    /// True when a scene's base_info matches the caller's parameters: every member of it is
    /// present in params with an equal value, or absent from params and "default".
    static bool sceneMatches(const QVariantMap &baseInfo, const QVariantMap &params);
    /// JSON form of a configuration value; null pointers inside objects and arrays are left out.
    static QJsonValue valueToJson(const KRcscombValue::Ptr &value);

Q_SIGNALS:
    void sigStartLoadRcsCfgData();
    void sigRcsEntryConfigChanged();

protected:
    /// The application's name, as the tables know it.
    virtual QString applicationName() const;

    void readyLoadRcsCfgData(const QString &component);
    void loadRcsCfgData(const QString &component);
    void parseCommonCfg(const KRcscombData::ValueMap &values, const QString &component);
    void queryCopilotEntryConfig(const QString &component);
    void queryCopilotSceneConfig(const QString &component);

private Q_SLOTS:
    void onRcsCfgInited(qint64 projectId);

private:
    QString componentOf(const QVariantMap &params) const;

    bool m_supportProject;
    bool m_commonCfgInited = false;
    bool m_entryCfgInited = false;
    std::unique_ptr<ToviConfigRequest> m_copilotConfigRequest; // not a QObject: no parent to own it
    QMap<QString, SceneCfgMap> m_sceneCfgs;
    QVariantMap m_commonCfg;
    QVariantMap m_entryCfg;
};

#endif
