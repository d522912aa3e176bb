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
///
/// The host services hand the application's translators out (KHostServices::translator()).
///
/// \since 1.2
class LUMORT_EXPORT KAppTranslators : public QObject
{
    Q_OBJECT
public:
    /// Translators for the default locale (QLocale()), with nothing installed.
    /// \param parent The QObject parent.
    explicit KAppTranslators(QObject *parent = nullptr);
    /// Removes every catalogue still installed.
    ~KAppTranslators() override;

    /// Installs every catalogue found into the application (QCoreApplication::installTranslator),
    /// replacing what the same plug-in and module installed before. The request is remembered
    /// until uninstallPluginTranslation(), so that a later locale change reloads it.
    /// \param pluginName The plug-in's name, for example "tovisdk".
    /// \param catalogues The catalogues' base names, for example "tovierrormsg".
    /// \param moduleToken The address of any function of the plug-in's library, which locates
    ///        the library's file.
    /// \return True when at least one catalogue was installed.
    virtual bool installPluginTranslation(const QString &pluginName, const QStringList &catalogues, const void *moduleToken);
    /// Removes the catalogues that installPluginTranslation() installed for this plug-in and
    /// module, and forgets the request; nothing happens when there is none.
    /// \param pluginName The plug-in's name.
    /// \param moduleToken The token given to installPluginTranslation().
    virtual void uninstallPluginTranslation(const QString &pluginName, const void *moduleToken);

    /// The folders searched for a module's catalogues.
    /// \param moduleToken The address of any function of the module's library.
    /// \return The folders, in the order they are searched.
    static QStringList searchFolders(const void *moduleToken);

    /// The locale the catalogues are loaded for.
    /// \return The locale set with setLocale(), else QLocale() as it was at construction.
    QLocale locale() const;
    /// Chooses another locale and loads every installed plug-in's catalogues again for it.
    /// \param locale The new locale.
    void setLocale(const QLocale &locale);

    /// Whether a plug-in's module has a request installed.
    /// \param pluginName The plug-in's name.
    /// \param moduleToken The token given to installPluginTranslation().
    /// \return True from installPluginTranslation() until uninstallPluginTranslation(), whether or
    ///         not a catalogue was found.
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
