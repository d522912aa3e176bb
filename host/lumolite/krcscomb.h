// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef LUMOLITE_KRCSCOMB_H
#define LUMOLITE_KRCSCOMB_H

#include <lumolite/krcscombdata.h>
#include <lumolite/lumolite_export.h>

#include <QHash>
#include <QList>
#include <QMetaMethod>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

/// The host's remote configuration, by numeric project and module identifiers.
///
/// Each project is a tree of KRcscombData nodes. getData(project) returns the project's root, a
/// group whose children are the project's top-level nodes; getData(project, id) returns the node
/// with that identifier anywhere in the project's tree.
///
/// The component initialises itself after it is created: in the first pass of the event loop it
/// loads the description file named by the environment variable TOVI_RCSCOMB_FILE (a JSON file,
/// format below) and then reports every project as finished, whether the file named it or not, so
/// that nobody waits for a project the host does not configure. A missing or broken file is
/// logged (category "lumolite.rcscomb") and leaves the component without data, but finished.
///
/// Description file:
///
///     { "projects": [ { "id": 128, "nodes": [ NODE, ... ] }, ... ] }
///
/// NODE:
///
///     { "id": 61296,             integer, unique within the project
///       "group": true,           optional; default: true when "children" is given, else false
///       "valid": true,           optional, default true
///       "values": { ... },       optional: the node's named values, any JSON (null: no value)
///       "children": [ NODE ] }   optional
///
/// Numbers carry the tolerance KRcscombValue::defaultTolerance().
///
/// Hosts and tests can also feed the component in code (setProjectData, setInitFinished,
/// loadFile). Thread-safe; watches are invoked queued in their receiver's thread.
///
/// The library reads the assistant's common, entry and scene configuration from it
/// (tovi::ICopilotRequestNotify).
///
/// \since 1.2
class LUMOLITE_EXPORT KRcscomb : public QObject
{
    Q_OBJECT
public:
    /// The process's component.
    /// \return The component, made on first use; it loads its description file in the next pass
    ///         of the event loop.
    static KRcscomb *getInstance();

    /// A project's root.
    /// \param projectId The project.
    /// \return Its root group, or null when there is no such project.
    KRcscombData::Ptr getData(qint64 projectId) const;
    /// A node of a project.
    /// \param projectId The project.
    /// \param moduleId The node's identifier.
    /// \return The node with that identifier anywhere in the project's tree (nearest the root
    ///         first), or null.
    KRcscombData::Ptr getData(qint64 projectId, qint64 moduleId) const;
    /// Whether a project is ready to be read.
    /// \param projectId The project.
    /// \return True once the project is reported finished, or the whole initialisation is.
    bool hasInitFinished(qint64 projectId) const;
    /// Invokes receiver's slot, taking the project identifier (qint64), once the project is
    /// finished: later, or at once (queued) when it already is.
    /// \param projectId The project.
    /// \param receiver The object to tell.
    /// \param slotSignature A normalised signature, bare ("onInited(qint64)") or as SLOT() makes
    ///        it ("1onInited(qint64)").
    /// \return False when the receiver is null or has no such slot.
    bool addInitFinishedWatch(qint64 projectId, QObject *receiver, const char *slotSignature);

    /// Replaces every project with those of a description file and finishes initialisation. On a
    /// broken file the projects stay as they were, and the component finishes all the same.
    /// \param path The file.
    /// \param error When not null, receives the reason of a failure.
    /// \return True when the file was read.
    bool loadFile(const QString &path, QString *error = nullptr);
    /// Sets (or, with a null root, removes) one project's tree.
    /// \param projectId The project.
    /// \param root Its root group, or null.
    void setProjectData(qint64 projectId, const KRcscombData::Ptr &root);
    /// Reports one project finished, and runs its watches.
    /// \param projectId The project.
    void setInitFinished(qint64 projectId);
    /// Whether initialisation (the description file) is done.
    /// \return True once it is.
    bool hasLoadFinished() const;
    /// Watches waiting for a project.
    /// \param projectId The project.
    /// \return The number of watches not yet run.
    int watchCount(qint64 projectId) const;
    /// Forgets every project, readiness and watch, and cancels a load not yet run: back to the
    /// state before initialisation, for a host or a test that feeds the component itself.
    void clear();

    /// The environment variable that names the description file.
    /// \return "TOVI_RCSCOMB_FILE".
    static QString descriptionFileVariable();

private:
    KRcscomb();
    ~KRcscomb() override;
    friend struct KRcscombHolder;

    struct Watch {
        qint64 projectId = 0;
        QPointer<QObject> receiver;
        QMetaMethod method;
    };

    void loadConfiguredFile();
    void finishLoad();
    static void invokeWatch(const Watch &watch, qint64 projectId);

    mutable QMutex m_mutex;
    QHash<qint64, KRcscombData::Ptr> m_projects;
    QSet<qint64> m_finishedProjects;
    bool m_loadFinished = false;
    bool m_autoLoadPending = true;
    QList<Watch> m_watches;
};

#endif
