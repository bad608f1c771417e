#include "foundation/cprogramconfig.h"

#include <QSettings>

#include "foundation/cioutils.h"

CProgramConfig::CProgramConfig(QObject* parent) : QObject(parent) {}
CProgramConfig::~CProgramConfig() = default;

QVariant CProgramConfig::getConfigSettings(QString key) {
    QSettings settings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat);
    return settings.value(key);
}
