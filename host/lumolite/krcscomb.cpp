// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "krcscomb.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QMutexLocker>

Q_LOGGING_CATEGORY(lcRcscomb, "lumolite.rcscomb", QtWarningMsg)

static const char descriptionFileEnv[] = "TOVI_RCSCOMB_FILE";

struct KRcscombHolder {
    KRcscomb component;
};

KRcscomb *KRcscomb::getInstance()
{
    static KRcscombHolder holder;
    return &holder.component;
}

KRcscomb::KRcscomb()
{
    // Initialisation runs in the application's event loop, whichever thread asked first.
    QCoreApplication *app = QCoreApplication::instance();
    // A new object belongs to the thread that creates it, and only that thread may move it
    // elsewhere, so the move is made here.
    if (app && thread() != app->thread())
        moveToThread(app->thread());
    // Queuing leaves the host time to call clear or loadFile first; either one resets
    // m_autoLoadPending, and the queued call then does nothing. setProjectData alone does not
    // cancel it, and a file loaded later replaces what was set.
    QMetaObject::invokeMethod(this, &KRcscomb::loadConfiguredFile, Qt::QueuedConnection);
}

KRcscomb::~KRcscomb() = default;

QString KRcscomb::descriptionFileVariable()
{
    return QString::fromLatin1(descriptionFileEnv);
}

KRcscombData::Ptr KRcscomb::getData(qint64 projectId) const
{
    QMutexLocker locker(&m_mutex);
    return m_projects.value(projectId);
}

KRcscombData::Ptr KRcscomb::getData(qint64 projectId, qint64 moduleId) const
{
    // Only the lookup of the root is locked. The search runs on the shared tree afterwards, so a
    // tree must not be changed while other threads may read it.
    KRcscombData::Ptr root = getData(projectId);
    return KRcscombData::find(root, moduleId);
}

bool KRcscomb::hasInitFinished(qint64 projectId) const
{
    QMutexLocker locker(&m_mutex);
    return m_loadFinished || m_finishedProjects.contains(projectId);
}

bool KRcscomb::hasLoadFinished() const
{
    QMutexLocker locker(&m_mutex);
    return m_loadFinished;
}

int KRcscomb::watchCount(qint64 projectId) const
{
    QMutexLocker locker(&m_mutex);
    int n = 0;
    for (const Watch &w : m_watches) {
        if (w.projectId == projectId)
            ++n;
    }
    return n;
}

bool KRcscomb::addInitFinishedWatch(qint64 projectId, QObject *receiver, const char *slotSignature)
{
    if (!receiver || !slotSignature || !*slotSignature)
        return false;
    // SLOT() puts a one-digit code before the signature.
    const char *signature = slotSignature;
    if (*signature >= '0' && *signature <= '9')
        ++signature;
    const QMetaObject *meta = receiver->metaObject();
    const int index = meta->indexOfMethod(QMetaObject::normalizedSignature(signature).constData());
    const QMetaMethod method = index >= 0 ? meta->method(index) : QMetaMethod();
    // The slot is checked now because invokeWatch later passes exactly one qint64 and has no
    // caller to report a mismatch to.
    if (!method.isValid() || method.parameterCount() != 1 || method.parameterType(0) != QMetaType::LongLong) {
        qCWarning(lcRcscomb, "%s has no slot %s taking a project identifier", meta->className(), signature);
        return false;
    }

    Watch watch{projectId, receiver, method};
    {
        QMutexLocker locker(&m_mutex);
        // The readiness test and the append share one lock. If it were released between them, the
        // project could finish in the gap and this watch would miss its call.
        if (!m_loadFinished && !m_finishedProjects.contains(projectId)) {
            m_watches.append(watch);
            return true;
        }
    }
    // The project is already finished, so the watch is not stored. The call is still queued, so
    // the slot does not run inside this function.
    invokeWatch(watch, projectId);
    return true;
}

void KRcscomb::invokeWatch(const Watch &watch, qint64 projectId)
{
    // The QPointer becomes null when the receiver is destroyed, and its watch is then dropped
    // silently.
    if (watch.receiver)
        watch.method.invoke(watch.receiver.data(), Qt::QueuedConnection, Q_ARG(qint64, projectId));
}

void KRcscomb::setProjectData(qint64 projectId, const KRcscombData::Ptr &root)
{
    QMutexLocker locker(&m_mutex);
    if (root)
        m_projects.insert(projectId, root);
    else
        m_projects.remove(projectId);
}

void KRcscomb::setInitFinished(qint64 projectId)
{
    QList<Watch> due;
    {
        QMutexLocker locker(&m_mutex);
        // Readiness is kept apart from the data: a project without a tree can be finished, and its
        // getData then returns null.
        m_finishedProjects.insert(projectId);
        for (auto it = m_watches.begin(); it != m_watches.end();) {
            if (it->projectId == projectId) {
                due.append(*it);
                // erase returns the element after the removed one, so only the other branch
                // advances. With watches for projects 1, 2, 1 and project 1 finishing, two become
                // due and the one for 2 stays.
                it = m_watches.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const Watch &w : qAsConst(due))
        invokeWatch(w, projectId);
}

void KRcscomb::finishLoad()
{
    QList<Watch> due;
    {
        QMutexLocker locker(&m_mutex);
        m_loadFinished = true;
        // A load that is still queued is cancelled here too, so an explicit loadFile is not
        // overwritten by the configured file.
        m_autoLoadPending = false;
        // The swap empties the waiting list in one step under the lock, so no watch is delivered
        // twice.
        due.swap(m_watches);
    }
    for (const Watch &w : qAsConst(due))
        invokeWatch(w, w.projectId);
}

void KRcscomb::clear()
{
    QMutexLocker locker(&m_mutex);
    m_projects.clear();
    m_finishedProjects.clear();
    // Waiting receivers are dropped without being called. As the automatic load is cancelled too,
    // readiness then comes only from setInitFinished or loadFile.
    m_watches.clear();
    m_loadFinished = false;
    m_autoLoadPending = false;
}

namespace {

// Fills projects entry by entry, so after a failure the map may hold the projects read before the
// broken one; the caller must then discard it.
bool parseDescription(const QByteArray &text, QHash<qint64, KRcscombData::Ptr> *projects, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error = QStringLiteral("not JSON: %1 at offset %2").arg(parseError.errorString()).arg(parseError.offset);
        return false;
    }
    // A document whose top level is an array gives an empty object here and ends in the same error
    // as a missing "projects".
    const QJsonValue list = doc.object().value(QLatin1String("projects"));
    if (!list.isArray()) {
        *error = QStringLiteral("no \"projects\" array");
        return false;
    }
    const QJsonArray projectArray = list.toArray();
    for (const QJsonValue &entry : projectArray) {
        const QJsonObject project = entry.toObject();
        const QJsonValue nodes = project.value(QLatin1String("nodes"));
        if (!entry.isObject() || (!nodes.isUndefined() && !nodes.isArray())) {
            *error = QStringLiteral("a project must be an object with a \"nodes\" array");
            return false;
        }
        // A project's root is a group of its top-level nodes, under the project's identifier.
        QJsonObject root;
        // The identifier is copied unchecked, since fromDescription validates it. A project with
        // id 128 and one node 61296 becomes group 128 with the single child 61296.
        root.insert(QStringLiteral("id"), project.value(QLatin1String("id")));
        root.insert(QStringLiteral("group"), true);
        // A project without "nodes" is accepted and becomes an empty group.
        root.insert(QStringLiteral("children"), nodes.isArray() ? nodes : QJsonArray());
        KRcscombData::Ptr tree = KRcscombData::fromDescription(root, error);
        if (!tree)
            return false;
        if (projects->contains(tree->id())) {
            *error = QStringLiteral("project %1 is described twice").arg(tree->id());
            return false;
        }
        projects->insert(tree->id(), tree);
    }
    return true;
}

} // namespace

bool KRcscomb::loadFile(const QString &path, QString *error)
{
    QString reason;
    QHash<qint64, KRcscombData::Ptr> projects;
    QFile file(path);
    bool ok = false;
    if (!file.open(QIODevice::ReadOnly))
        reason = QStringLiteral("cannot read: %1").arg(file.errorString());
    else
        ok = parseDescription(file.readAll(), &projects, &reason);

    // The map is replaced only after the whole file has parsed, so one broken project rejects the
    // file and the earlier projects stay.
    if (ok) {
        QMutexLocker locker(&m_mutex);
        m_projects = projects;
    } else {
        qCWarning(lcRcscomb, "configuration description %s not loaded: %s", qUtf8Printable(path), qUtf8Printable(reason));
    }
    if (error)
        *error = reason;
    // This must follow the assignment, so that a notified receiver finds the new data, and must
    // run outside the lock, because finishLoad takes the same non-recursive mutex.
    finishLoad();
    return ok;
}

void KRcscomb::loadConfiguredFile()
{
    {
        // The lock covers only the flag; loadFile and finishLoad below take it themselves.
        QMutexLocker locker(&m_mutex);
        if (!m_autoLoadPending)
            return;
    }
    const QString path = qEnvironmentVariable(descriptionFileEnv);
    if (path.isEmpty())
        finishLoad();
    else
        loadFile(path);
}
