// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_CONFIG_TOVICONFIGREQUEST_H
#define TOVI_CONFIG_TOVICONFIGREQUEST_H

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QVariantMap>

#include <functional>

/// Scene records are keyed by their "base_info" map, and two keys are the same scene when their
/// "business_key" texts are equal: keys order by that text (an absent key reads as empty).
inline bool sceneKeyLessThan(const QVariantMap &a, const QVariantMap &b)
{
    return a.value(QStringLiteral("business_key")).toString() < b.value(QStringLiteral("business_key")).toString();
}

// QMap orders its keys through qMapLessThanKey in Qt 5 and through std::less in Qt 6 (where a
// QVariantMap has no operator< of its own): either way a map keyed by scenes orders them so.
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
template <> inline bool qMapLessThanKey<QVariantMap>(const QVariantMap &key1, const QVariantMap &key2)
{
    return sceneKeyLessThan(key1, key2);
}
#else
template <> struct std::less<QVariantMap> {
    bool operator()(const QVariantMap &key1, const QVariantMap &key2) const { return sceneKeyLessThan(key1, key2); }
};
#endif

/// base_info -> (base_info, whole scene configuration), one entry per business key.
using SceneCfgMap = QMap<QVariantMap, QPair<QVariantMap, QVariantMap>>;

/// Reads the scene configurations of a calling component from remote configuration.
///
/// A fixed module lists, per component, the scene group identifiers; each scene group holds the
/// scene's configuration record as its first child. The list of a component is read once and
/// kept, also when it is empty; the records are read on every request.
class ToviConfigRequest
{
public:
    explicit ToviConfigRequest(bool supportProject);

    SceneCfgMap requestCopilotSceneConfig(const QString &component);

    qint64 projectId() const;
    qint64 sceneIdListModuleId() const;
    /// The scene group identifiers read so far, per component.
    QMap<QString, QList<qint64>> componentSceneGroupIds() const { return m_componentSceneGroupIds; }

private:
    void inquiryComponentSceneGroupIds(const QString &component);

    bool m_supportProject;
    QMap<QString, QList<qint64>> m_componentSceneGroupIds;
};

#endif
