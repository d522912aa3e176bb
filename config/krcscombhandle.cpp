// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "krcscombhandle.h"
#include "krcscombproject.h"

#include "tovilog.h"

#include <lumolite/krcscomb.h>

#include <QCoreApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>

namespace {

// Answers configuration queries from the remote configuration component and keeps what it has
// read. A query goes through readyLoadRcsCfgData(), which loads at once when the component has
// finished the project; otherwise it ties a load to sigStartLoadRcsCfgData and registers a watch
// whose report, in onRcsCfgInited(), emits that signal. loadRcsCfgData() then reads the scenes,
// the entry and the common configuration, in that order, into the members that the getters return.
// Scenes are cached per component, the entry and common configuration once per handle. Listeners
// run in the middle of a load and may delete the handle, so the getters check that it still
// exists.
struct ApplicationIds {
    qint64 entryModuleId;
    qint64 commonCfgId;
};

// The suite's applications by the name QCoreApplication::applicationName() reports.
const QHash<QString, ApplicationIds> &applicationIds()
{
    // Built on the first call and shared from then on. Callers compare an iterator from one call
    // with constEnd() from another, which is valid only because both calls return this same table.
    static const QHash<QString, ApplicationIds> table{
        {QStringLiteral("lumo"), {61295, 41374}},
        {QStringLiteral("quor"), {61296, 41486}},
        {QStringLiteral("vexo"), {61297, 41487}},
        {QStringLiteral("zint"), {61298, 41488}},
    };
    return table;
}

QString flag(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

// The configuration of a module is its first child; each missing step is logged for function.
KRcscombData::Ptr firstChildOf(const KRcscombData::Ptr &data, const char *function)
{
    // A missing record, an empty child list and a null first child all end as a null pointer, so
    // callers need a single test.
    if (!data) {
        TOVI_CLIENT_WARNING(function, QStringLiteral("rcsConfigurationData is null"));
        return KRcscombData::Ptr();
    }
    const QList<KRcscombData::Ptr> children = data->children();
    if (children.isEmpty()) {
        TOVI_CLIENT_WARNING(function, QStringLiteral("rcsValueMapChilds is empty"));
        return KRcscombData::Ptr();
    }
    // Later children are not tried when the first one is null.
    if (!children.first())
        TOVI_CLIENT_WARNING(function, QStringLiteral("cfgData is null"));
    return children.first();
}

} // namespace

// isSupported() keeps its answer for the process, so handles built this way all use the same
// project.
KRcscombHandle::KRcscombHandle()
    : KRcscombHandle(KRcscombProject::isSupported())
{
}

KRcscombHandle::KRcscombHandle(bool supportProject)
    : m_supportProject(supportProject)
{
}

KRcscombHandle::~KRcscombHandle() = default;

qint64 KRcscombHandle::projectId() const
{
    return KRcscombProject::projectId(m_supportProject);
}

// Asked for at each call instead of being stored, so a name set after the handle was built still
// counts.
QString KRcscombHandle::applicationName() const
{
    return QCoreApplication::applicationName();
}

QString KRcscombHandle::componentOf(const QVariantMap &params) const
{
    // A missing "component" reads as an empty string, so it is treated like an empty one.
    const QString component = params.value(QStringLiteral("component")).toString();
    return component.isEmpty() ? applicationName() : component;
}

qint64 KRcscombHandle::getRcscombCfgEntryModuleId(const QString &component) const
{
    // The application's name is required even if component is given: "quor" yields 61296 inside a
    // named application, but 0 when the application has no name.
    const QString application = applicationName();
    if (application.isEmpty()) {
        TOVI_CLIENT_WARNING("KRcscombHandle::getRcscombCfgEntryModuleId", QStringLiteral("get entry cofig id failure"));
        return 0;
    }
    const auto it = applicationIds().constFind(component.isEmpty() ? application : component);
    return it == applicationIds().constEnd() ? 0 : it->entryModuleId;
}

qint64 KRcscombHandle::getRcscombCommonCfgId(const QString &component) const
{
    // Here the application's name matters only when component is empty. An unknown component gives
    // 0 and does not fall back on the application.
    const auto it = applicationIds().constFind(component.isEmpty() ? applicationName() : component);
    return it == applicationIds().constEnd() ? 0 : it->commonCfgId;
}

QVariantMap KRcscombHandle::getCommonConfig()
{
    // The load may emit sigRcsEntryConfigChanged, and a listener may delete this handle in
    // response. The guard keeps the return below from reading a member of a deleted object.
    const QPointer<KRcscombHandle> self(this);
    readyLoadRcsCfgData(applicationName());
    return self ? m_commonCfg : QVariantMap();
}

QVariantMap KRcscombHandle::getCopilotEntryConfig(const QVariantMap &params)
{
    const QPointer<KRcscombHandle> self(this);
    readyLoadRcsCfgData(componentOf(params));
    return self ? m_entryCfg : QVariantMap();
}

QVariantMap KRcscombHandle::getCopilotSceneConfig(const QVariantMap &params)
{
    const QString component = componentOf(params);
    const QPointer<KRcscombHandle> self(this);
    readyLoadRcsCfgData(component);
    if (!self)
        return QVariantMap();
    // Nothing is stored under the component while its data is still awaited or when it has no
    // scenes; both give an empty answer.
    const auto scenes = m_sceneCfgs.constFind(component);
    if (scenes == m_sceneCfgs.constEnd())
        return QVariantMap();
    // The first match in the map's iteration order wins, even if a later scene fits more closely.
    // The pair holds base_info and the whole record, and the record is what is returned.
    for (auto it = scenes->constBegin(); it != scenes->constEnd(); ++it) {
        if (sceneMatches(it.key(), params))
            return it.value().second;
    }
    return QVariantMap();
}

bool KRcscombHandle::sceneMatches(const QVariantMap &baseInfo, const QVariantMap &params)
{
    // With a base_info of scene "edit" and lang "default", params holding just scene "edit" match,
    // but adding lang "en" fails because a given value must be equal. Members found only in
    // params, such as "component", are ignored, and an empty base_info matches everything.
    const QVariant defaultValue(QStringLiteral("default"));
    for (auto it = baseInfo.constBegin(); it != baseInfo.constEnd(); ++it) {
        const auto given = params.constFind(it.key());
        if (given != params.constEnd() ? !(given.value() == it.value()) : !(it.value() == defaultValue))
            return false;
    }
    return true;
}

void KRcscombHandle::readyLoadRcsCfgData(const QString &component)
{
    static const char function[] = "KRcscombHandle::readyLoadRcsCfgData";
    KRcscomb *rcscomb = KRcscomb::getInstance();
    if (!rcscomb) {
        TOVI_CLIENT_INFO(function, QStringLiteral("KRcscomb::getInstance() is null"));
        return;
    }
    if (rcscomb->hasInitFinished(projectId())) {
        TOVI_CLIENT_INFO(function, QStringLiteral("rcscomb has inited"));
        // Runs inside the query, so the getter finds the caches filled when this returns.
        loadRcsCfgData(component);
        return;
    }
    TOVI_CLIENT_INFO(function, QStringLiteral("wait for rcscomb inited"));
    // Functor connections are never merged: each waiting call brings its own load. (Qt 5 ignored
    // Qt::UniqueConnection on a functor; Qt 6 refuses the connection, so none is asked for.)
    connect(this, &KRcscombHandle::sigStartLoadRcsCfgData, this, [this, component] { loadRcsCfgData(component); });
    // The load is connected before the watch is added, so a report arriving during this call would
    // already find it. The slot is passed by its text, so renaming onRcsCfgInited or changing its
    // parameter type means changing this line too.
    rcscomb->addInitFinishedWatch(projectId(), this, SLOT(onRcsCfgInited(qint64)));
}

void KRcscombHandle::onRcsCfgInited(qint64 id)
{
    // One report runs the load of each waiting query: if "lumo" and "quor" were both asked for
    // early, both are loaded now. A report for another project starts nothing.
    if (id == projectId()) {
        TOVI_CLIENT_INFO("KRcscombHandle::onRcsCfgInited", QStringLiteral("rcscomb notify inited"));
        Q_EMIT sigStartLoadRcsCfgData();
    } else {
        TOVI_CLIENT_WARNING("KRcscombHandle::onRcsCfgInited",
                            QStringLiteral("project [%1] get an unexpect id: [%2]").arg(projectId()).arg(id));
    }
}

void KRcscombHandle::loadRcsCfgData(const QString &component)
{
    static const char function[] = "KRcscombHandle::loadRcsCfgData";
    // Fetched again because this may run long after the query, when the signal arrives.
    KRcscomb *rcscomb = KRcscomb::getInstance();
    if (!rcscomb) {
        TOVI_CLIENT_WARNING(function, QStringLiteral("KRcscomb is null"));
        return;
    }
    // Scenes come before the entry step, so they have been tried for this component by the time a
    // listener hears of the entry change.
    queryCopilotSceneConfig(component);
    // Reading the entry configuration announces it, and a listener may end this handle.
    const QPointer<KRcscombHandle> self(this);
    queryCopilotEntryConfig(component);
    if (!self)
        return;
    // Tested after the entry step because a listener that queries this handle may have loaded the
    // common configuration in the meantime.
    if (m_commonCfgInited) {
        TOVI_CLIENT_INFO(function, QStringLiteral("common config has inited"));
        return;
    }

    const KRcscombData::Ptr cfgData = firstChildOf(rcscomb->getData(getRcscombCommonCfgId(component)), function);
    if (!cfgData)
        return;
    TOVI_CLIENT_INFO(function, QStringLiteral("id: %1").arg(cfgData->id()));
    const KRcscombData::ValueMap rootMap = cfgData->valueMap();
    if (rootMap.isEmpty()) {
        TOVI_CLIENT_WARNING(function, QStringLiteral("rootMap is empty"));
        return;
    }
    parseCommonCfg(rootMap, component);
    // Reached only with a non-empty value map. The earlier returns leave the flag unset, so the
    // next load tries again.
    m_commonCfgInited = true;
}

void KRcscombHandle::parseCommonCfg(const KRcscombData::ValueMap &values, const QString &component)
{
    Q_UNUSED(component)
    const KRcscombValue::Ptr common = values.value(QStringLiteral("common_cfg"));
    if (!common) {
        TOVI_CLIENT_WARNING("KRcscombHandle::parseCommonCfg", QStringLiteral("commonCfgValue is null"));
        return;
    }
    // A value that is not an object converts to an empty map.
    m_commonCfg = valueToJson(common).toObject().toVariantMap();
}

QJsonValue KRcscombHandle::valueToJson(const KRcscombValue::Ptr &value)
{
    // Only a null passed in from outside gets here, since the loops below skip null members before
    // recursing.
    if (!value)
        return QJsonValue(QJsonValue::Null);
    switch (value->kind()) {
    case KRcscombValue::Boolean:
        return QJsonValue(value->toBool());
    case KRcscombValue::Number:
        // Numbers travel as doubles, so integers above 2^53 may be rounded: 9007199254740993
        // becomes 9007199254740992.
        return QJsonValue(value->toDouble());
    case KRcscombValue::String:
        return QJsonValue(value->toString());
    case KRcscombValue::Object: {
        QJsonObject object;
        const KRcscombValue::ObjectMap members = value->toObject();
        for (auto it = members.constBegin(); it != members.constEnd(); ++it) {
            if (it.value())
                object.insert(it.key(), valueToJson(it.value()));
        }
        return object;
    }
    case KRcscombValue::Array: {
        QJsonArray array;
        const KRcscombValue::ArrayList elements = value->toArray();
        // Skipping a null moves later elements forward: 1, null, 3 becomes 1, 3.
        for (const KRcscombValue::Ptr &element : elements) {
            if (element)
                array.append(valueToJson(element));
        }
        return array;
    }
    }
    // A kind not handled above becomes JSON null, and inside an object or array it stays as an
    // explicit null.
    return QJsonValue(QJsonValue::Null);
}

void KRcscombHandle::queryCopilotEntryConfig(const QString &component)
{
    static const char function[] = "KRcscombHandle::queryCopilotEntryConfig";
    KRcscomb *rcscomb = KRcscomb::getInstance();
    if (!rcscomb) {
        TOVI_CLIENT_WARNING(function, QStringLiteral("KRcscomb is null"));
        return;
    }
    if (m_entryCfgInited) {
        TOVI_CLIENT_INFO(function, QStringLiteral("entry config has inited"));
        return;
    }
    const KRcscombData::Ptr cfgData = firstChildOf(rcscomb->getData(projectId(), getRcscombCfgEntryModuleId(component)), function);
    if (!cfgData)
        return;
    // The entry must be a valid record and not a group. Returning before the flag is set lets a
    // later load try again.
    if (!cfgData->isValid() || cfgData->isGroup()) {
        TOVI_CLIENT_WARNING(function,
                            QStringLiteral("curr first of rcsConfigurationDatas is not usable, isValid: %1, isModule: %2")
                                .arg(flag(cfgData->isValid()), flag(!cfgData->isGroup())));
        return;
    }
    TOVI_CLIENT_INFO(function, QStringLiteral("hit cfgData mouduleId: %1").arg(cfgData->id()));
    // The flag and the map are set before the signal, so a listener that queries back gets the new
    // map and does not cause a second announcement. The emit stays last because the handle may be
    // gone after it.
    m_entryCfgInited = true;
    m_entryCfg = cfgData->toJson().toObject().toVariantMap();
    Q_EMIT sigRcsEntryConfigChanged();
}

void KRcscombHandle::queryCopilotSceneConfig(const QString &component)
{
    if (m_sceneCfgs.contains(component))
        return;
    // Created on first need and then kept, because it remembers the scene group identifiers of
    // each component. It gets the same project choice as this handle.
    if (!m_copilotConfigRequest)
        m_copilotConfigRequest = std::make_unique<ToviConfigRequest>(m_supportProject);
    const SceneCfgMap scenes = m_copilotConfigRequest->requestCopilotSceneConfig(component);
    // An empty answer is asked for again on the next load.
    if (!scenes.isEmpty())
        m_sceneCfgs.insert(component, scenes);
}
