// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "klocalcopilotserver.h"

#include "tovidelivery.h"
#include "tovilog.h"
#include "tovireport.h"
#include "tovitaskid.h"
#include "tovithriftconvert.h"

#include <lumolite/klibraries.h>
#include <lumort/lumort.h>

#include <QJsonObject>

namespace {
const QString kPluginName = QStringLiteral("tovisdk");
const QString kLibraryName = QStringLiteral("toviserver");

/// What the callback handed to the library keeps: where each result goes.
struct ResultRoute {
    // Becomes null when the receiver is destroyed, so a late result carries no dangling pointer.
    QPointer<QObject> receiver;
    QString method;
    QString taskId;
};

/// Gives a result of the library the shape of an IPC reply and queues it to the receiver.
/// Runs on whatever thread the library calls back from; it never throws into the library.
void deliver(const ResultRoute &route, const tovi::ToviIpcResult &r) noexcept
{
    // An exception leaving a noexcept function would end the process, so the conversion and the
    // queuing both stay inside the try.
    try {
        lumo::toviipc::CopilotIpcResult wire;
        wire.__set_state(r.state);
        wire.__set_resultMap(toStdStringMap(r.resultMap));
        const tovi::ToviIpcResult normalised = resultFromIpcResult(wire);
        tovi::deliverResult(route.receiver.data(), route.method, route.taskId, normalised);
    } catch (...) {
        // A result that cannot even be copied is lost; the library's thread must go on.
    }
}
} // namespace

KLocalCopilotServer::KLocalCopilotServer(QObject *parent)
    : QObject(parent)
{
}

KLocalCopilotServer::~KLocalCopilotServer() = default;

bool KLocalCopilotServer::ensureLocalService()
{
    // exchange returns the old value, so one caller alone does the loading. The flag stays set
    // after a failed load: later calls return false without trying again.
    if (!m_inited.exchange(true)) {
        initCopilotServerDll();
        if (m_library)
            m_requestFunc = reinterpret_cast<RequestFunc>(m_library->resolve("request"));
    }
    return m_library && m_requestFunc;
}

void KLocalCopilotServer::initCopilotServerDll()
{
    KLibraries *loader = KLibraries::getInstance();
    if (!loader) {
        TOVI_CLIENT_WARNING("KLocalCopilotServer::initCopilotServerDll", QStringLiteral("KLibraries::getInstance() is null"));
        return;
    }
    const QString path = QStringLiteral("./addons/%1").arg(kPluginName);
    if (!loader->loadPluginByDllName(kPluginName, kLibraryName, path)) {
        TOVI_CLIENT_WARNING("KLocalCopilotServer::initCopilotServerDll",
                            QStringLiteral("fail to load %1:%2").arg(kPluginName, kLibraryName));
        return;
    }
    m_library = loader->item(kLibraryName);
    if (!m_library)
        TOVI_CLIENT_WARNING("KLocalCopilotServer::initCopilotServerDll",
                            QStringLiteral("KLibraries::getInstance()->item(%1) is null").arg(kLibraryName));
}

bool KLocalCopilotServer::request(const tovi::ToviIpcArg &arg, ResultCallback callback)
{
    if (!m_requestFunc) {
        TOVI_CLIENT_WARNING("KLocalCopilotServer::request", QStringLiteral("m_requestFunc is null"));
        return false;
    }
    try {
        return m_requestFunc(arg, std::move(callback));
    } catch (...) {
        // The library is foreign code: a throw from it counts as a refusal.
        return false;
    }
}

QString KLocalCopilotServer::asyncCall(tovi::ToviIpcArg arg, QObject *receiver, QString method, QString taskId)
{
    const QString id = tovi::taskIdOrNew(taskId);
    const QJsonObject ext = arg.argMap.value(QStringLiteral("ext")).toJsonObject();
    const QString component = ext.isEmpty() ? QString() : ext.value(QLatin1String("component")).toVariant().toString();

    tovi::ToviIpcArg a;
    a.action = arg.action;
    const ToviStdStringMap texts = toStdStringMap(arg.argMap);
    a.argMap = toVariantMap(texts);
    a.argMap.insert(QStringLiteral("taskId"), id);
    a.argMap.insert(QStringLiteral("component"), component.isEmpty() ? lumort::appName() : component);

    const ResultRoute route{QPointer<QObject>(receiver), method, id};
    const bool accepted = request(a, [route](const tovi::ToviIpcResult &r) { deliver(route, r); });
    if (!accepted) {
        TOVI_CLIENT_WARNING("KLocalCopilotServer::asyncCall", QStringLiteral("fail to call request of lcoal service"));
        return QString();
    }

    ToviReport::reportSend(id, arg, QStringLiteral("true"), QStringLiteral("local"));
    Q_EMIT requestSent(id, arg);
    return id;
}
