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
/// library. The catalogues are looked up beside that library file, for the application's locale
/// (QLocale()), as CATALOGUE_LOCALE.qm in these folders, first hit wins: the library's folder,
/// its "translations" subfolder, and "../share/toviclient/translations" from it.
class LUMORT_EXPORT KAppTranslators : public QObject
{
    Q_OBJECT
public:
    explicit KAppTranslators(QObject *parent = nullptr);
    ~KAppTranslators() override;

    /// Installs every catalogue found; true when at least one was installed.
    virtual bool installPluginTranslation(const QString &pluginName, const QStringList &catalogues, const void *moduleToken);
    virtual void uninstallPluginTranslation(const QString &pluginName, const void *moduleToken);

    /// The folders searched for a module's catalogues, in order.
    static QStringList searchFolders(const void *moduleToken);

    void setLocale(const QLocale &locale);

private:
    QLocale m_locale;
    QHash<QString, QList<QTranslator *>> m_installed; // key: plugin name + module token
};

#endif
