// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef LUMORT_KAPPTRANSLATORS_H
#define LUMORT_KAPPTRANSLATORS_H

#include <lumort/lumort_export.h>

#include <QHash>
#include <QList>
#include <QLocale>
#include <QObject>
#include <QStringList>

class QTranslator;

/// Translation catalogues of plug-ins.
///
/// A plug-in names its catalogues and hands in a token: the address of any function of its own
/// library. The catalogues are looked up beside that library file, for the translators' locale
/// (QLocale() unless setLocale() chose another), as CATALOGUE_LOCALE.qm in these folders, first
/// hit wins: the library's folder, its "translations" subfolder, and the folder the library's
/// catalogues are installed to ("share/toviclient/translations" beside the library folder).
///
/// Installed catalogues follow the locale: setLocale() loads every plug-in's catalogues again.
class LUMORT_EXPORT KAppTranslators : public QObject
{
    Q_OBJECT
public:
    explicit KAppTranslators(QObject *parent = nullptr);
    ~KAppTranslators() override;

    /// Installs every catalogue found, replacing what the same plug-in and module installed
    /// before; true when at least one was installed. The request is remembered until
    /// uninstallPluginTranslation(), so that a later locale change reloads it.
    virtual bool installPluginTranslation(const QString &pluginName, const QStringList &catalogues, const void *moduleToken);
    virtual void uninstallPluginTranslation(const QString &pluginName, const void *moduleToken);

    /// The folders searched for a module's catalogues, in order.
    static QStringList searchFolders(const void *moduleToken);

    QLocale locale() const;
    void setLocale(const QLocale &locale);

    /// True while a plug-in's module has a request installed (whether or not a catalogue was found).
    bool isInstalled(const QString &pluginName, const void *moduleToken) const;

private:
    struct Installation {
        QStringList catalogues;
        const void *moduleToken = nullptr;
        QList<QTranslator *> translators;
    };

    bool load(Installation &installation);
    void unload(Installation &installation);

    QLocale m_locale;
    QHash<QString, Installation> m_installed; // key: plugin name + module token
};

#endif
