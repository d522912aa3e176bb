// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "tovireport.h"
#include "tovimoduleinfo.h"

#include "tovijsonlength.h"

#include <lumolite/jsonhelper.h>
#include <lumolite/kdcinfoc.h>
#include <lumolite/khostservices.h>
#include <lumolite/krcscomb.h>
#include <lumort/lumocmc.h>
#include <lumort/lumort.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QMetaObject>
#include <QRegularExpression>

#include <QStringList>
#include <QVector>
#include <memory>
#include <vector>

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

/// The fields of one kind of report: the table handed to the host, kept from report to report,
/// and where each of its values lies. Every report sets every field, so the table's entries are
/// made once, and a value goes into its place without its key being hashed and found again:
/// building the table was most of what a report cost. A host that keeps a report's table shares
/// it; the next report then finds the table shared and works on a copy of its own.
class ReportFields
{
public:
    /// The names, the fields every report has first (in the order of the Common values).
    explicit ReportFields(std::initializer_list<const char *> kindNames)
    {
        for (const char *name : {"ver", "pb", "component", "module", "module_ver", "role", "request_id", "action", "time", "size",
                                 "use_http", "api_path", "api_method", "proxy_type"})
            m_names.append(QString::fromLatin1(name));
        for (const char *name : kindNames)
            m_names.append(QString::fromLatin1(name));
    }
    enum Common {
        Ver,
        Pb,
        Component,
        Module,
        ModuleVer,
        Role,
        RequestId,
        Action,
        Time,
        Size,
        UseHttp,
        ApiPath,
        ApiMethod,
        ProxyType,
        Kind
    };

    /// The value of field i (Common, or Kind + n for the n-th name of the kind), valid until the
    /// table is handed out again.
    QString &operator[](int i)
    {
        if (m_places.isEmpty() || !m_table.isDetached())
            findPlaces();
        return *m_places[i];
    }
    const QHash<QString, QString> &table() const { return m_table; }

private:
    void findPlaces()
    {
        m_places.clear();
        // Every entry first, then their places: an entry added later could move the others.
        for (const QString &name : qAsConst(m_names))
            m_table[name];
        m_table.detach();
        for (const QString &name : qAsConst(m_names))
            m_places.append(&m_table[name]);
    }

    QStringList m_names;
    QHash<QString, QString> m_table;
    QVector<QString *> m_places;
};

void setCommonFields(ReportFields &fields, const ToviReportInfo &info)
{
    fields[ReportFields::Ver] = info.version;
    fields[ReportFields::Pb] = QString::number(info.probability);
    fields[ReportFields::Component] = info.component;
    fields[ReportFields::Module] = info.module.isEmpty() ? ToviReport::moduleName() : info.module;
    fields[ReportFields::ModuleVer] = info.moduleVersion.isEmpty() ? ToviReport::moduleVersion() : info.moduleVersion;
    fields[ReportFields::Role] = info.role;
    fields[ReportFields::RequestId] = info.requestId;
    fields[ReportFields::Action] = info.action;
    fields[ReportFields::Time] = QString::number(info.time);
    fields[ReportFields::Size] = QString::number(info.size);
    fields[ReportFields::UseHttp] = info.useHttp ? QStringLiteral("1") : QStringLiteral("0");
    fields[ReportFields::ApiPath] = info.apiPath;
    fields[ReportFields::ApiMethod] = info.apiMethod;
    fields[ReportFields::ProxyType] = info.proxyType;
}

/// The kept fields of one kind of report on this thread, or fields of their own for a report made
/// while the host still handles the previous one (from its own reporting code): the host holds
/// that table by reference.
class ReportTable
{
public:
    ReportTable(ReportFields &kept, bool &inUse, std::initializer_list<const char *> kindNames)
        : m_inUse(inUse)
        , m_wasInUse(inUse)
        , m_own(inUse ? std::make_unique<ReportFields>(kindNames) : nullptr)
        , m_fields(m_own ? *m_own : kept)
    {
        inUse = true;
    }
    ~ReportTable() { m_inUse = m_wasInUse; }
    ReportFields &fields() { return m_fields; }

private:
    Q_DISABLE_COPY(ReportTable)
    bool &m_inUse;
    const bool m_wasInUse;
    const std::unique_ptr<ReportFields> m_own;
    ReportFields &m_fields;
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
    const QRegularExpression version(QStringLiteral("_(\\d+.\\d+.\\d+.\\d+)"));
    return version.match(rest, 1).captured(1);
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
template <typename Kind, typename AddFields>
void postReport(const char *name, std::initializer_list<const char *> kindNames, ToviReportInfo &info, AddFields addFields)
{
    KDcInfoC *dc = reportingService();
    if (!dc)
        return;
    info.probability = ToviReport::reportProbability(info.probability);
    thread_local ReportFields kept(kindNames);
    thread_local bool inUse = false;
    ReportTable table(kept, inUse, kindNames);
    ReportFields &fields = table.fields();
    setCommonFields(fields, info);
    addFields(fields);
    dc->postGeneralEvent(QLatin1String(name), fields.table(), 0, 0, info.probability, true);
}

struct SendKind;
struct ReceiveKind;

/// Receive reports made on this thread and not posted yet, oldest first.
std::vector<ToviReportInfo> &laterReports()
{
    thread_local std::vector<ToviReportInfo> reports;
    return reports;
}

void postReceiveFields(ToviReportInfo &info);

/// Posts the reports made for later, before any report made after them.
void postLaterReports()
{
    std::vector<ToviReportInfo> &waiting = laterReports();
    if (waiting.empty())
        return;
    // A report's host code may make another: it goes behind these.
    std::vector<ToviReportInfo> reports;
    reports.swap(waiting);
    for (ToviReportInfo &info : reports)
        postReceiveFields(info);
}

void postReceiveFields(ToviReportInfo &info)
{
    postReport<ReceiveKind>(kReceiveEvent, {"status", "error_code", "error_msg", "count"}, info, [&info](ReportFields &fields) {
        fields[ReportFields::Kind] = info.status;
        fields[ReportFields::Kind + 1] = info.errorCode;
        fields[ReportFields::Kind + 2] = info.errorMsg;
        fields[ReportFields::Kind + 3] = QString::number(info.count);
    });
}

} // namespace

void postSendEvent(ToviReportInfo info)
{
    postLaterReports();
    postReport<SendKind>(kSendEvent, {"connection_state", "invoke_type"}, info, [&info](ReportFields &fields) {
        fields[ReportFields::Kind] = info.connectionState;
        fields[ReportFields::Kind + 1] = info.invokeType;
    });
}

void postReceiveEvent(ToviReportInfo info)
{
    postLaterReports();
    postReceiveFields(info);
}

ToviReportInfo receiveInfo(const QString &taskId, const RequestStatistics &stats, const tovi::ToviIpcResult &finalResult)
{
    ToviReportInfo info;
    info.component = lumort::appName();
    info.role = QStringLiteral("client");
    info.requestId = taskId;
    info.action = stats.action;
    info.size = quint64(stats.responseChars);
    info.useHttp = stats.useHttp;
    info.apiPath = stats.apiPath;
    info.apiMethod = stats.apiMethod;
    const QString code = finalResult.resultMap.value(QStringLiteral("error_code")).toString();
    const bool byClient = finalResult.state != 0;
    if (code.isEmpty()) {
        info.status = byClient ? QStringLiteral("finishedByClient") : QStringLiteral("finishedByServer");
    } else {
        info.status = byClient ? QStringLiteral("errorByClient") : QStringLiteral("errorByServer");
        info.errorCode = code;
        info.errorMsg = finalResult.resultMap.value(QStringLiteral("error_message")).toString();
    }
    // A failure the client made itself is not one of the server's results.
    info.count = quint64(byClient ? stats.responseCount - 1 : stats.responseCount);
    return info;
}

void reportReceive(const QString &taskId, const RequestStatistics &stats, const tovi::ToviIpcResult &finalResult)
{
    postReceiveEvent(receiveInfo(taskId, stats, finalResult));
}

void reportReceiveLater(const QString &taskId, const RequestStatistics &stats, const tovi::ToviIpcResult &finalResult, QObject *context)
{
    std::vector<ToviReportInfo> &waiting = laterReports();
    const bool first = waiting.empty();
    waiting.push_back(receiveInfo(taskId, stats, finalResult));
    // One queued call posts every report made before it runs.
    if (first)
        QMetaObject::invokeMethod(
            context, [] { postLaterReports(); }, Qt::QueuedConnection);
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
