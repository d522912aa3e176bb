// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_TESTS_RCSCOMBFIXTURE_H
#define TOVI_TESTS_RCSCOMBFIXTURE_H

#include <lumolite/krcscomb.h>

#include <QJsonDocument>
#include <QJsonObject>

/// Builds remote-configuration trees in code and hands them to the host component, which it
/// empties (and stops from loading anything itself) on construction and again on destruction.
class RcscombFixture
{
public:
    RcscombFixture() { rcscomb()->clear(); }
    ~RcscombFixture() { rcscomb()->clear(); }

    static KRcscomb *rcscomb() { return KRcscomb::getInstance(); }

    /// Named values from the members of a JSON object (JSON null: a null value).
    static KRcscombData::ValueMap values(const QJsonObject &json)
    {
        KRcscombData::ValueMap map;
        for (auto it = json.constBegin(); it != json.constEnd(); ++it)
            map.insert(it.key(), KRcscombValue::fromJson(it.value()));
        return map;
    }
    static QJsonObject json(const char *text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }

    static KRcscombData::Ptr module(qint64 id, const QJsonObject &content, bool isValid = true)
    {
        return KRcscombData::module(id, values(content), isValid);
    }
    /// A group holding one module: the shape of entry and scene configurations.
    static KRcscombData::Ptr groupOf(qint64 groupId, qint64 moduleId, const QJsonObject &content)
    {
        return KRcscombData::group(groupId, {module(moduleId, content)});
    }

    /// Sets the project's top-level nodes.
    void setProject(qint64 projectId, const QList<KRcscombData::Ptr> &nodes)
    {
        rcscomb()->setProjectData(projectId, KRcscombData::group(projectId, nodes));
    }
    void setReady(qint64 projectId) { rcscomb()->setInitFinished(projectId); }
};

#endif
