#include "foundation/cioutils.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>

CIOUtils::CIOUtils(QObject* parent) : QObject(parent) {}
CIOUtils::~CIOUtils() = default;

namespace {
QString home() { return QStandardPaths::writableLocation(QStandardPaths::HomeLocation); }
}  // namespace

QString CIOUtils::Path::defaultDataPath() {
    return home() + QDir::separator() + QStringLiteral("aerovanta/cyclevane") + QDir::separator();
}

QString CIOUtils::Path::defaultConfigPath() { return appendPath(defaultDataPath(), QStringLiteral("settings.conf")); }

QString CIOUtils::Path::defaultDataIndexPath() { return appendPath(defaultDataPath(), QStringLiteral("data.index")); }

QString CIOUtils::Path::defaultMappingFilePath() {
    return appendPath(defaultDataPath(), QStringLiteral("mapping.index"));
}

QString CIOUtils::Path::defaultLogPath(QString name) {
    const QString logs = appendPath(defaultDataPath(), QStringLiteral("logs"));
    if (!QDir(logs).exists()) {
        QDir().mkpath(logs);
        // The data folder holds the session: keep it private to the user.
        QFile::setPermissions(QDir::cleanPath(defaultDataPath()),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    return appendPath(logs, name);
}

QString CIOUtils::Path::defaultBackupDirectory() {
    QSettings settings(defaultConfigPath(), QSettings::IniFormat);
    const QString stored = settings.value(QStringLiteral("program/backuppath")).toString();
    if (!stored.trimmed().isEmpty()) return stored;
    return appendPath(defaultDataPath(), QStringLiteral("backup"));
}

QString CIOUtils::Path::defaultBackupIndexFilePath() {
    return appendPath(defaultBackupDirectory(), QStringLiteral("backup.index"));
}

QString CIOUtils::Path::tempPath() {
    return normalizeDirectory(QStandardPaths::writableLocation(QStandardPaths::TempLocation) + QDir::separator() +
                              QStringLiteral("Aerovanta"));
}

QString CIOUtils::Path::programDataPath() { return home() + QDir::separator(); }

QString CIOUtils::Path::defaultServerUrl() { return QStringLiteral("https://api.aerovanta.com"); }

QString CIOUtils::Path::serverUrl() {
    QSettings settings(defaultConfigPath(), QSettings::IniFormat);
    if (!settings.contains(QStringLiteral("server/address"))) return defaultServerUrl();
    return settings.value(QStringLiteral("server/address")).toString();
}

QString CIOUtils::Path::normalizeDirectory(QString const& path) {
    QString result = path;
    while (result.contains(QLatin1String("\\\\"))) result.replace(QLatin1String("\\\\"), QLatin1String("\\"));
    if (result == QLatin1String("\\")) return QString();
    if (!result.isEmpty() && !result.endsWith(QLatin1Char('\\'))) result.append(QLatin1Char('\\'));
    return result;
}

QString CIOUtils::Path::appendPath(QString const& a, QString const& b) {
    return QDir::cleanPath(a + QDir::separator() + b);
}

QString CIOUtils::Path::toNativePath(QString const& path) {
    QString result = path;
    result.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return result;
}

QString CIOUtils::defaultDataPath() { return home() + QDir::separator() + QStringLiteral("aerovanta/cyclevane"); }
