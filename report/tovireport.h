#ifndef TOVI_REPORT_TOVIREPORT_H
#define TOVI_REPORT_TOVIREPORT_H

#include <toviclient/tovitypes.h>

#include <QDateTime>
#include <QString>

/// One usage report. The send and receive events share the first fourteen fields.
struct ToviReportInfo {
    QString version = QStringLiteral("1.2.1");
    qint32 probability = 1;
    QString module;
    QString moduleVersion;
    qint64 time = QDateTime::currentMSecsSinceEpoch();
    QString component;
    QString role;
    QString requestId;
    QString action;
    quint64 size = 0;
    bool useHttp = false;
    QString apiPath;
    QString apiMethod;
    QString proxyType;

    // Send event only.
    QString connectionState;
    QString invokeType = QStringLiteral("local");

    // Receive event only.
    QString status;
    QString errorCode;
    QString errorMsg;
    quint64 count = 0;
};

namespace ToviReport {

/// Reports a request that leaves ("copilot_sdksend").
void reportSend(const QString &taskId, const tovi::ToviIpcArg &arg, const QString &connectionState, const QString &invokeType);
void postSendEvent(ToviReportInfo info);
/// Reports a task's final result ("copilot_sdkreceive").
void postReceiveEvent(ToviReportInfo info);
/// The sampling probability from remote configuration, or defaultValue.
int reportProbability(int defaultValue);
/// "module_ver": "P<platform version>" or "M<product version>".
QString moduleVersion();
/// "module": the base name of the library's own file.
QString moduleName();
/// The library's own file.
QString modulePath();

} // namespace ToviReport

#endif
