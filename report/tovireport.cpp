#include "tovireport.h"

#include <lumolite/kcoreapplication.h>
#include <lumolite/kdcinfoc.h>

// Module identity and the remote-configured probability are not wired in yet.

namespace ToviReport {

QString modulePath()
{
    return QString();
}

QString moduleName()
{
    return QString();
}

QString moduleVersion()
{
    return QStringLiteral("M");
}

int reportProbability(int defaultValue)
{
    return defaultValue;
}

namespace {
QHash<QString, QString> commonFields(const ToviReportInfo &info)
{
    return {
        {QStringLiteral("ver"), info.version},
        {QStringLiteral("pb"), QString::number(info.probability)},
        {QStringLiteral("component"), info.component},
        {QStringLiteral("module"), info.module.isEmpty() ? moduleName() : info.module},
        {QStringLiteral("module_ver"), info.moduleVersion.isEmpty() ? moduleVersion() : info.moduleVersion},
        {QStringLiteral("role"), info.role},
        {QStringLiteral("request_id"), info.requestId},
        {QStringLiteral("action"), info.action},
        {QStringLiteral("time"), QString::number(info.time)},
        {QStringLiteral("size"), QString::number(info.size)},
        {QStringLiteral("use_http"), info.useHttp ? QStringLiteral("1") : QStringLiteral("0")},
        {QStringLiteral("api_path"), info.apiPath},
        {QStringLiteral("api_method"), info.apiMethod},
        {QStringLiteral("proxy_type"), info.proxyType},
    };
}
} // namespace

void postSendEvent(ToviReportInfo info)
{
    KCoreApplication *app = KCoreApplication::instance();
    KDcInfoC *dc = app ? app->getDcInfo() : nullptr;
    if (!dc)
        return;
    info.probability = reportProbability(info.probability);
    QHash<QString, QString> fields = commonFields(info);
    fields.insert(QStringLiteral("connection_state"), info.connectionState);
    fields.insert(QStringLiteral("invoke_type"), info.invokeType);
    dc->postGeneralEvent(QStringLiteral("copilot_sdksend"), fields, 0, 0, info.probability, true);
}

void postReceiveEvent(ToviReportInfo info)
{
    KCoreApplication *app = KCoreApplication::instance();
    KDcInfoC *dc = app ? app->getDcInfo() : nullptr;
    if (!dc)
        return;
    info.probability = reportProbability(info.probability);
    QHash<QString, QString> fields = commonFields(info);
    fields.insert(QStringLiteral("status"), info.status);
    fields.insert(QStringLiteral("error_code"), info.errorCode);
    fields.insert(QStringLiteral("error_msg"), info.errorMsg);
    fields.insert(QStringLiteral("count"), QString::number(info.count));
    dc->postGeneralEvent(QStringLiteral("copilot_sdkreceive"), fields, 0, 0, info.probability, true);
}

void reportSend(const QString &taskId, const tovi::ToviIpcArg &arg, const QString &connectionState, const QString &invokeType)
{
    Q_UNUSED(taskId)
    Q_UNUSED(arg)
    Q_UNUSED(connectionState)
    Q_UNUSED(invokeType)
}

} // namespace ToviReport
