// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "lumocmc.h"
#include "lumort.h"

#include <QDir>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QSettings>

namespace {

// Holds customisation values in one process-wide map guarded by a mutex and filled from an INI
// file on the first look-up. value() locks, loads if needed and searches; support() interprets a
// string that value() returns. setValue() writes into the same map without loading, and reset()
// empties it so that the next look-up loads again.
struct CmcStore {
    QMutex mutex;
    bool loaded = false;
    QHash<QString, QString> values; // "group/key" -> value

    static QString keyOf(const QString &group, const QString &key) { return group + QLatin1Char('/') + key; }

    // The caller must hold the mutex, as value() does.
    void ensureLoaded()
    {
        if (loaded)
            return;
        // Set before the file is looked for, so a look-up that finds no file is not repeated until
        // reset().
        loaded = true;
        QString path = qEnvironmentVariable("LUMOCMC_FILE");
        if (path.isEmpty()) {
            const QString home = lumort::dirs::ombraHome();
            if (home.isEmpty())
                return;
            path = QDir(home).filePath(QStringLiteral("lumocmc.ini"));
        }
        if (!QFile::exists(path))
            return;
        QSettings file(path, QSettings::IniFormat);
        // allKeys() returns "group/key" names, the same form keyOf() builds.
        const QStringList keys = file.allKeys();
        for (const QString &k : keys) {
            // Keys already present were set in process before the first look-up and must win over
            // the file.
            if (!values.contains(k))
                values.insert(k, file.value(k).toString());
        }
    }
};

CmcStore &store()
{
    static CmcStore s;
    return s;
}

} // namespace

namespace lumocmc {

QString value(const QString &group, const QString &key, bool *ok)
{
    CmcStore &s = store();
    QMutexLocker locker(&s.mutex);
    s.ensureLoaded();
    const auto it = s.values.constFind(CmcStore::keyOf(group, key));
    if (ok)
        *ok = it != s.values.constEnd();
    return it != s.values.constEnd() ? *it : QString();
}

bool support(const QString &name)
{
    bool ok = false;
    // No lock is taken here, because value() locks the non-recursive mutex itself. A stored " Yes
    // " becomes "yes" and counts as true, while "on" counts as false.
    const QString v = value(QStringLiteral("support"), name, &ok).trimmed().toLower();
    return ok && (v == QLatin1String("true") || v == QLatin1String("1") || v == QLatin1String("yes"));
}

void setValue(const QString &group, const QString &key, const QString &v)
{
    CmcStore &s = store();
    QMutexLocker locker(&s.mutex);
    s.values.insert(CmcStore::keyOf(group, key), v);
}

void setSupport(const QString &name, bool supported)
{
    setValue(QStringLiteral("support"), name, supported ? QStringLiteral("true") : QStringLiteral("false"));
}

void reset()
{
    CmcStore &s = store();
    QMutexLocker locker(&s.mutex);
    s.values.clear();
    s.loaded = false;
}

} // namespace lumocmc
