// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_REPORT_TOVIREPORT_H
#define TOVI_REPORT_TOVIREPORT_H

#include <toviclient/tovitypes.h>

#include <QDateTime>
#include <QString>
#include <QVariantMap>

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

/// Per-task figures for the receive report: what the request was, and what came back of it.
struct RequestStatistics {
    qint64 responseCount = 0;
    qint64 responseChars = 0;
    QString action;
    bool useHttp = false;
    QString apiPath;
    QString apiMethod;
};

/// The library's usage events, posted to the host's reporting service: "copilot_sdksend" for
/// every request that leaves, "copilot_sdkreceive" for every task's final result. Without an
/// application object or reporting service nothing is posted. Thread-safe.
namespace ToviReport {

/// Reports a request that leaves ("copilot_sdksend").
void reportSend(const QString &taskId, const tovi::ToviIpcArg &arg, const QString &connectionState, const QString &invokeType);
void postSendEvent(ToviReportInfo info);
/// Reports a task's final result ("copilot_sdkreceive").
void postReceiveEvent(ToviReportInfo info);
/// The receive report of taskId's final result, with the figures counted for the task (the final
/// result among them).
ToviReportInfo receiveInfo(const QString &taskId, const RequestStatistics &stats, const tovi::ToviIpcResult &finalResult);
/// Reports taskId's final result: postReceiveEvent(receiveInfo(...)).
void reportReceive(const QString &taskId, const RequestStatistics &stats, const tovi::ToviIpcResult &finalResult);
/// Reports taskId's final result once this thread's event loop runs again (a queued call on
/// context, an object of this thread), or at this thread's next report, whichever comes first:
/// reports are posted in the order they were made. For a final result whose receiver's
/// invocation is queued already, so that the receiver does not wait for the report.
void reportReceiveLater(const QString &taskId, const RequestStatistics &stats, const tovi::ToviIpcResult &finalResult, QObject *context);

/// The sampling probability from remote configuration, read at every call, or defaultValue.
int reportProbability(int defaultValue);
/// "report_probability" of a report configuration as an integer, or defaultValue.
int probabilityFrom(const QVariantMap &config, int defaultValue);

/// "module_ver": "P<platform version>" or "M<product version>" (computed once).
QString moduleVersion();
/// "module": the base name of the library's own file (computed once).
QString moduleName();
/// The library's own file (computed once).
QString modulePath();

/// The version of the add-on pool folder the library lies in: the "_a.b.c.d" part of the path
/// below <ombraHome>/<product>/addons/pool/<platform folder>, matched case-insensitively;
/// empty when the library does not lie below it.
QString platformVersionOf(const QString &libraryPath, const QString &ombraHome, const QString &product, const QString &platformFolder);
/// "P" + platformVersion when it is not empty, else "M" + productVersion.
QString composeModuleVersion(const QString &platformVersion, const QString &productVersion);

} // namespace ToviReport

#endif
