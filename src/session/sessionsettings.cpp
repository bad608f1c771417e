/*
 * Applies owner-only permissions to the data folder and the settings file.
 */
#include "session/sessionsettings.h"

#include <QDir>
#include <QFile>

#include "foundation/cioutils.h"

namespace sessionsettings {

void prepareDataFolder() {
    const QString folder = QDir::cleanPath(CIOUtils::Path::defaultDataPath());
    if (!QDir(folder).exists()) QDir().mkpath(folder);
    // Runs for an existing folder too, narrowing wider permissions; the owner needs the execute
    // bit to enter it.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void protectSettingsFile() {
    const QString path = CIOUtils::Path::defaultConfigPath();
    if (QFile::exists(path)) QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

}  // namespace sessionsettings
