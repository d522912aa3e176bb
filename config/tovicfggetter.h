#ifndef TOVI_CONFIG_TOVICFGGETTER_H
#define TOVI_CONFIG_TOVICFGGETTER_H

#include <QObject>
#include <QVariantMap>

/// Reads the assistant's common, entry and scene configuration and announces changes of the
/// entry configuration.
class ToviCfgGetter : public QObject
{
    Q_OBJECT
public:
    explicit ToviCfgGetter(QObject *parent = nullptr);
    ~ToviCfgGetter() override;

    QVariantMap getCopilotSceneConfig(const QVariantMap &params);
    QVariantMap getCopilotEntryConfig(const QVariantMap &params);
    QVariantMap getCommonConfig();

Q_SIGNALS:
    void sigRcsEntryConfigChanged();
};

#endif
