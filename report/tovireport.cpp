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

/// Sets the fields every report has. The table is kept from report to report (one per kind of
/// report and thread) and every report sets every one of its fields, so that its entries are
/// made once rather than for each report: building and freeing them was most of what a report
/// cost. A host that keeps a report's table shares it; the next report then writes on a copy.
void setCommonFields(QHash<QString, QString> &fields, const ToviReportInfo &info)
{
    fields[QStringLiteral("ver")] = info.version;
    fields[QStringLiteral("pb")] = QString::number(info.probability);
    fields[QStringLiteral("component")] = info.component;
    fields[QStringLiteral("module")] = info.module.isEmpty() ? ToviReport::moduleName() : info.module;
    fields[QStringLiteral("module_ver")] = info.moduleVersion.isEmpty() ? ToviReport::moduleVersion() : info.moduleVersion;
    fields[QStringLiteral("role")] = info.role;
    fields[QStringLiteral("request_id")] = info.requestId;
    fields[QStringLiteral("action")] = info.action;
    fields[QStringLiteral("time")] = QString::number(info.time);
    fields[QStringLiteral("size")] = QString::number(info.size);
    fields[QStringLiteral("use_http")] = info.useHttp ? QStringLiteral("1") : QStringLiteral("0");
    fields[QStringLiteral("api_path")] = info.apiPath;
    fields[QStringLiteral("api_method")] = info.apiMethod;
    fields[QStringLiteral("proxy_type")] = info.proxyType;
}

/// The kept table of one kind of report on this thread, or a table of its own for a report made
/// while the host still handles the previous one (from its own reporting code): the host holds
/// that one by reference.
class ReportTable
{
public:
    explicit ReportTable(QHash<QString, QString> &kept, bool &inUse)
        : m_inUse(inUse)
        , m_wasInUse(inUse)
        , m_fields(inUse ? m_own : kept)
    {
        inUse = true;
    }
    ~ReportTable() { m_inUse = m_wasInUse; }
    QHash<QString, QString> &fields() { return m_fields; }

private:
    Q_DISABLE_COPY(ReportTable)
    bool &m_inUse;
    const bool m_wasInUse;
    QHash<QString, QString> m_own;
    QHash<QString, QString> &m_fields;
};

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

namespace {

/// Posts a report of one kind (Kind, a tag type, gives each kind its kept table per thread):
/// the common fields, then those addFields() sets.
template <typename Kind, typename AddFields> void postReport(const char *name, ToviReportInfo &info, AddFields addFields)
{
    KDcInfoC *dc = reportingService();
    if (!dc)
        return;
    info.probability = ToviReport::reportProbability(info.probability);
    thread_local QHash<QString, QString> kept;
    thread_local bool inUse = false;
    ReportTable table(kept, inUse);
    QHash<QString, QString> &fields = table.fields();
    setCommonFields(fields, info);
    addFields(fields);
    dc->postGeneralEvent(QLatin1String(name), fields, 0, 0, info.probability, true);
}

struct SendKind;
struct ReceiveKind;

} // namespace

void postSendEvent(ToviReportInfo info)
{
    postReport<SendKind>(kSendEvent, info, [&info](QHash<QString, QString> &fields) {
        fields[QStringLiteral("connection_state")] = info.connectionState;
        fields[QStringLiteral("invoke_type")] = info.invokeType;
    });
}

void postReceiveEvent(ToviReportInfo info)
{
    postReport<ReceiveKind>(kReceiveEvent, info, [&info](QHash<QString, QString> &fields) {
        fields[QStringLiteral("status")] = info.status;
        fields[QStringLiteral("error_code")] = info.errorCode;
        fields[QStringLiteral("error_msg")] = info.errorMsg;
        fields[QStringLiteral("count")] = QString::number(info.count);
    });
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
