#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

// Generic read access to "settings.conf".
class CProgramConfig : public QObject {
    Q_OBJECT
public:
    explicit CProgramConfig(QObject* parent = nullptr);
    ~CProgramConfig() override;

    // The stored value of `key`, or an invalid QVariant when the key is absent.
    static QVariant getConfigSettings(QString key);
};
