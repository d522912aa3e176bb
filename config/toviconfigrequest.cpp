// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "toviconfigrequest.h"
#include "krcscombproject.h"

#include "tovilog.h"

#include <lumolite/krcscomb.h>

#include <QStringList>

#include <cmath>

namespace {

// Turns a component name into its scene configurations with two lookups in the remote
// configuration. inquiryComponentSceneGroupIds() reads a module that lists scene group identifiers
// per component and remembers them; requestCopilotSceneConfig() then fetches each group and takes
// its first child as the scene's record. The records are returned keyed by their base_info and are
// not kept here. A group that is missing or unusable is logged and skipped, so the others still
// get through.
constexpr qint64 SupportedSceneIdListModuleId = 45732;
constexpr qint64 LegacySceneIdListModuleId = 42860;

const char inquiryFunction[] = "ToviConfigRequest::inquiryComponentSceneGroupIds";
const char requestFunction[] = "ToviConfigRequest::requestCopilotSceneConfig";

QString flag(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

// A scene group identifier is an integral number. Numbers beyond what a qint64 holds are refused
// rather than rounded into an arbitrary identifier.
bool readSceneGroupId(const KRcscombValue &value, qint64 *id)
{
    if (value.kind() != KRcscombValue::Number)
        return false;
    const double d = value.toDouble();
    // Only a fraction smaller than the value's own tolerance is accepted. The negated comparison
    // also refuses NaN and infinity, because their difference is NaN and compares false.
    if (!(std::fabs(d - std::trunc(d)) < value.tolerance()))
        return false;
    // A qint64 ends near 9.223e18, so this bound lies just inside it and llround() cannot
    // overflow: 9.3e18 is refused. On refusal *id is left unchanged.
    if (!(std::fabs(d) < 9.2e18))
        return false;
    *id = std::llround(d);
    return true;
}

} // namespace

ToviConfigRequest::ToviConfigRequest(bool supportProject)
    : m_supportProject(supportProject)
{
}

qint64 ToviConfigRequest::projectId() const
{
    return KRcscombProject::projectId(m_supportProject);
}

// The module has to belong to the project that projectId() picks from the same flag: 45732 goes
// with project 128, 42860 with project 60. Change them together.
qint64 ToviConfigRequest::sceneIdListModuleId() const
{
    return m_supportProject ? SupportedSceneIdListModuleId : LegacySceneIdListModuleId;
}

void ToviConfigRequest::inquiryComponentSceneGroupIds(const QString &component)
{
    // A component already in the map is not read again, even if its stored list is empty.
    if (component.isEmpty() || m_componentSceneGroupIds.contains(component))
        return;
    KRcscomb *rcscomb = KRcscomb::getInstance();
    if (!rcscomb) {
        TOVI_CLIENT_WARNING(inquiryFunction, QStringLiteral("rcscomb is null"));
        return;
    }
    const qint64 project = projectId();
    const qint64 module = sceneIdListModuleId();
    TOVI_CLIENT_INFO(inquiryFunction,
                     QStringLiteral("copilotSceneDataProjectId: %1, copilotSceneIdListModuleId: %2").arg(project).arg(module));

    const KRcscombData::Ptr moduleData = rcscomb->getData(project, module);
    if (!moduleData) {
        TOVI_CLIENT_WARNING(inquiryFunction,
                            QStringLiteral("projectId: %1, moduleId: %2, rcscomb getData is null").arg(project).arg(module));
        return;
    }
    // The list is in the module's own values, so a group is refused here, whereas scene groups
    // below must be groups.
    if (!moduleData->isValid() || moduleData->isGroup()) {
        TOVI_CLIENT_WARNING(
            inquiryFunction,
            QStringLiteral("moduleData drop, isValid: %2, isModule: %3").arg(flag(moduleData->isValid()), flag(!moduleData->isGroup())));
        return;
    }
    // The expected shape is an object per component name, for example "lumo" holding
    // "scene_id_list" with the numbers 101 and 102. An absent component gives a null pointer.
    const KRcscombValue::Ptr groupIdsValue = moduleData->valueMap().value(component);
    if (!groupIdsValue) {
        TOVI_CLIENT_WARNING(inquiryFunction, QStringLiteral("componentGroupIdsValue is null"));
        return;
    }
    if (groupIdsValue->kind() != KRcscombValue::Object) {
        TOVI_CLIENT_WARNING(inquiryFunction, QStringLiteral("componentGroupIdsValue is not object"));
        return;
    }
    const KRcscombValue::Ptr idListValue = groupIdsValue->member(QStringLiteral("scene_id_list"));
    if (!idListValue) {
        TOVI_CLIENT_WARNING(inquiryFunction, QStringLiteral("componentGroupIdListValue is null"));
        return;
    }
    if (idListValue->kind() != KRcscombValue::Array) {
        TOVI_CLIENT_WARNING(inquiryFunction, QStringLiteral("componentGroupIdListValue is not array"));
        return;
    }

    QList<qint64> ids;
    const KRcscombValue::ArrayList elements = idListValue->toArray();
    // Bad elements are dropped one by one: 101, a text and 102 leave 101 and 102. Order and
    // duplicates are kept.
    for (const KRcscombValue::Ptr &element : elements) {
        qint64 id = 0;
        if (!element)
            TOVI_CLIENT_WARNING(inquiryFunction, QStringLiteral("sceneIdValue is null"));
        else if (!readSceneGroupId(*element, &id))
            TOVI_CLIENT_WARNING(inquiryFunction, QStringLiteral("sceneIdValue is not int"));
        else
            ids.append(id);
    }
    // The level is tested first so that the joined text is built only when it will be logged.
    if (tovilog::clientEnabled(KxLoggerLite::Info)) {
        QStringList texts;
        for (qint64 id : qAsConst(ids))
            texts.append(QString::number(id));
        tovilog::client(KxLoggerLite::Info, inquiryFunction,
                        QStringLiteral("componentSceneGroupIds: %1").arg(texts.join(QLatin1Char(';'))));
    }
    // Reached once the list itself was readable, even if no element was usable. The returns above
    // store nothing, so after them the next request asks the component again.
    m_componentSceneGroupIds.insert(component, ids);
}

SceneCfgMap ToviConfigRequest::requestCopilotSceneConfig(const QString &component)
{
    TOVI_CLIENT_INFO(requestFunction, QStringLiteral("component: %1").arg(component));
    SceneCfgMap scenes;
    inquiryComponentSceneGroupIds(component);
    // A failed inquiry leaves no entry and value() then gives an empty list, so failure and an
    // empty list share the branch below.
    const QList<qint64> sceneIds = m_componentSceneGroupIds.value(component);
    if (sceneIds.isEmpty()) {
        TOVI_CLIENT_ERROR(requestFunction, QStringLiteral("sceneIds is empty"));
        return scenes;
    }
    KRcscomb *rcscomb = KRcscomb::getInstance();
    if (!rcscomb) {
        TOVI_CLIENT_WARNING(requestFunction, QStringLiteral("rcscomb is null"));
        return scenes;
    }
    const qint64 project = projectId();
    TOVI_CLIENT_INFO(requestFunction, QStringLiteral("copilotSceneDataProjectId: %1").arg(project));

    for (qint64 sceneGroupId : sceneIds) {
        TOVI_CLIENT_INFO(requestFunction, QStringLiteral("request sceneGroupId: %1").arg(sceneGroupId));
        const KRcscombData::Ptr groupData = rcscomb->getData(project, sceneGroupId);
        if (!groupData) {
            TOVI_CLIENT_WARNING(requestFunction,
                                QStringLiteral("projectId: %1, moduleId: %2, rcscomb getData is null").arg(project).arg(sceneGroupId));
            continue;
        }
        // The reverse of the module test: the group only holds children, and the configuration is
        // in a child record.
        if (!groupData->isValid() || !groupData->isGroup()) {
            TOVI_CLIENT_WARNING(
                requestFunction,
                QStringLiteral("groupData drop, isValid: %1, isModule: %2").arg(flag(groupData->isValid()), flag(!groupData->isGroup())));
            continue;
        }
        const QList<KRcscombData::Ptr> children = groupData->children();
        if (children.isEmpty()) {
            TOVI_CLIENT_WARNING(requestFunction, QStringLiteral("curr sceneConfigDatas is empty"));
            continue;
        }
        // Only the first child counts. If it is null or unusable the whole group is skipped,
        // whatever follows it.
        const KRcscombData::Ptr record = children.first();
        if (!record) {
            TOVI_CLIENT_WARNING(requestFunction, QStringLiteral("curr first of sceneConfigDatas is null"));
            continue;
        }
        if (!record->isValid() || record->isGroup()) {
            TOVI_CLIENT_WARNING(requestFunction,
                                QStringLiteral("curr first of sceneConfigDatas is not usable, isValid: %1, isModule: %2")
                                    .arg(flag(record->isValid()), flag(!record->isGroup())));
            continue;
        }
        TOVI_CLIENT_INFO(requestFunction, QStringLiteral("hit sceneConfigData mouduleId: %1").arg(record->id()));

        const QVariantMap config = record->toJson().toObject().toVariantMap();
        // A record without base_info gets an empty map as its key, which
        // KRcscombHandle::sceneMatches() accepts for any parameters. Two such records share that
        // key, so the later one's configuration remains.
        const QVariantMap baseInfo = config.value(QStringLiteral("base_info")).toMap();
        // A record whose business key is already there replaces the pair; the entry keeps the
        // first record's key.
        scenes.insert(baseInfo, qMakePair(baseInfo, config));
    }
    // Empty when no group gave a usable record; KRcscombHandle then caches nothing for the
    // component.
    return scenes;
}
