#include "tovireport.h"
#include "tovimoduleinfo.h"

#include "tovijsonlength.h"

#include <lumolite/jsonhelper.h>
#include <lumolite/khostservices.h>
#include <lumolite/kdcinfoc.h>
#include <lumolite/krcscomb.h>
#include <lumort/lumocmc.h>
#include <lumort/lumort.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QRegExp>

namespace {

const char kSendEvent[] = "copilot_sdksend";
const char kReceiveEvent[] = "copilot_sdkreceive";

// The remote configuration of the usage reports (project 45946) as a map; empty while there is
// none. Read at every post: the configuration may arrive while the host runs.
QVariantMap reportConfiguration()
{
    constexpr qint64 reportProjectId = 45946;
    KRcscomb *rcscomb = KRcscomb::getInstance();
    const KRcscombData::Ptr data = rcscomb ? rcscomb->getData(reportProjectId) : KRcscombData::Ptr();
    const QList<KRcscombData::Ptr> children = data ? data->children() : QList<KRcscombData::Ptr>();
    if (children.isEmpty() || !children.first())
        return QVariantMap();
    return JsonHelper::convertByteArrayToQJson(children.first()->toText().toUtf8()).toVariantMap();
}

QString platformProductName()
{
    static const QString name = [] {
        const QString configured = lumocmc::value(QStringLiteral("PluginPlatformProductName"), QStringLiteral("value"), nullptr);
        return configured.isEmpty() ? QStringLiteral("lumo") : configured;
    }();
    return name;
}

QString platformVersion()
{
    static const QString version = ToviReport::platformVersionOf(ToviReport::modulePath(), lumort::dirs::ombraHome(), platformProductName(),
                                                                 tovimoduleinfo::poolPlatformFolder());
    return version;
}

QString productVersion()
{
    static const QString version = tovimoduleinfo::productVersion();
    return version;
}

KDcInfoC *reportingService()
{
    KHostServices *services = KHostServices::instance();
    return services ? services->getDcInfo() : nullptr;
}

/// The fields every report has; room is made for the few each kind adds, so that they go in
/// without the table being built anew.
QHash<QString, QString> commonFields(const ToviReportInfo &info)
{
    QHash<QString, QString> fields;
    fields.reserve(18);
    fields.insert(QStringLiteral("ver"), info.version);
    fields.insert(QStringLiteral("pb"), QString::number(info.probability));
    fields.insert(QStringLiteral("component"), info.component);
    fields.insert(QStringLiteral("module"), info.module.isEmpty() ? ToviReport::moduleName() : info.module);
    fields.insert(QStringLiteral("module_ver"), info.moduleVersion.isEmpty() ? ToviReport::moduleVersion() : info.moduleVersion);
    fields.insert(QStringLiteral("role"), info.role);
    fields.insert(QStringLiteral("request_id"), info.requestId);
    fields.insert(QStringLiteral("action"), info.action);
    fields.insert(QStringLiteral("time"), QString::number(info.time));
    fields.insert(QStringLiteral("size"), QString::number(info.size));
    fields.insert(QStringLiteral("use_http"), info.useHttp ? QStringLiteral("1") : QStringLiteral("0"));
    fields.insert(QStringLiteral("api_path"), info.apiPath);
    fields.insert(QStringLiteral("api_method"), info.apiMethod);
    fields.insert(QStringLiteral("proxy_type"), info.proxyType);
    return fields;
}

} // namespace

namespace ToviReport {

QString modulePath()
{
    static const QString path = tovimoduleinfo::libraryFilePath();
    return path;
}

QString moduleName()
{
    static const QString name = QFileInfo(modulePath()).baseName();
    return name;
}

QString platformVersionOf(const QString &libraryPath, const QString &ombraHome, const QString &product, const QString &platformFolder)
{
    const QString pool =
        QDir::toNativeSeparators(ombraHome + QLatin1Char('/') + product + QStringLiteral("/addons/pool/") + platformFolder);
    const QChar separator = QDir::separator();
    // A path that merely starts with a separator is not below the pool: on systems whose
    // absolute paths all start with one, only a path that begins with the pool folder counts.
    if (!libraryPath.startsWith(pool + separator, Qt::CaseInsensitive))
        return QString();
    QString rest = libraryPath;
    rest.remove(pool, Qt::CaseInsensitive);
    if (!rest.startsWith(separator))
        return QString();
    QRegExp version(QStringLiteral("_(\\d+.\\d+.\\d+.\\d+)"));
    if (version.indexIn(rest, 1) < 0)
        return QString();
    return version.cap(1);
}

QString composeModuleVersion(const QString &platformVersion, const QString &productVersion)
{
    if (!platformVersion.isEmpty())
        return QLatin1Char('P') + platformVersion;
    return QLatin1Char('M') + productVersion;
}

QString moduleVersion()
{
    static const QString version = composeModuleVersion(platformVersion(), productVersion());
    return version;
}

int probabilityFrom(const QVariantMap &config, int defaultValue)
{
    bool ok = false;
    const int probability = config.value(QStringLiteral("report_probability")).toInt(&ok);
    return ok ? probability : defaultValue;
}

int reportProbability(int defaultValue)
{
    return probabilityFrom(reportConfiguration(), defaultValue);
}

void postSendEvent(ToviReportInfo info)
{
    KDcInfoC *dc = reportingService();
    if (!dc)
        return;
    info.probability = reportProbability(info.probability);
    QHash<QString, QString> fields = commonFields(info);
    fields.insert(QStringLiteral("connection_state"), info.connectionState);
    fields.insert(QStringLiteral("invoke_type"), info.invokeType);
    dc->postGeneralEvent(QLatin1String(kSendEvent), fields, 0, 0, info.probability, true);
}

void postReceiveEvent(ToviReportInfo info)
{
    KDcInfoC *dc = reportingService();
    if (!dc)
        return;
    info.probability = reportProbability(info.probability);
    QHash<QString, QString> fields = commonFields(info);
    fields.insert(QStringLiteral("status"), info.status);
    fields.insert(QStringLiteral("error_code"), info.errorCode);
    fields.insert(QStringLiteral("error_msg"), info.errorMsg);
    fields.insert(QStringLiteral("count"), QString::number(info.count));
    dc->postGeneralEvent(QLatin1String(kReceiveEvent), fields, 0, 0, info.probability, true);
}

void reportSend(const QString &taskId, const tovi::ToviIpcArg &arg, const QString &connectionState, const QString &invokeType)
{
    ToviReportInfo info;
    info.component = QCoreApplication::applicationName();
    info.role = QStringLiteral("client");
    info.requestId = taskId;
    info.action = arg.action;
    info.size = quint64(tovi::jsonTextLength(arg.argMap));
    const QJsonObject ext = arg.argMap.value(QStringLiteral("ext")).toJsonObject();
    if (!ext.isEmpty()) {
        info.useHttp = ext.value(QLatin1String("use_http")).toBool();
        info.apiPath = ext.value(QLatin1String("api_path")).toString();
        info.apiMethod = ext.value(QLatin1String("api_method")).toString();
    }
    info.connectionState = connectionState;
    info.invokeType = invokeType;
    postSendEvent(info);
}

} // namespace ToviReport
