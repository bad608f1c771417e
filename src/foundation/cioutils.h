#pragma once

#include <QObject>
#include <QString>

// Locations, folder texts and file helpers. Static only; nothing is cached: every
// call reads the environment and "settings.conf" afresh.
class CIOUtils : public QObject {
    Q_OBJECT
public:
    explicit CIOUtils(QObject* parent = nullptr);
    ~CIOUtils() override;

    class Path {
    public:
        static QString defaultDataPath();
        static QString defaultConfigPath();
        static QString defaultDataIndexPath();
        static QString defaultMappingFilePath();
        static QString defaultLogPath(QString name);
        static QString defaultBackupDirectory();
        static QString defaultBackupIndexFilePath();
        static QString tempPath();
        static QString programDataPath();
        static QString serverUrl();

        static QString normalizeDirectory(QString const& path);
        static QString appendPath(QString const& a, QString const& b);
        static QString toNativePath(QString const& path);

        // The built-in server address used when "server/address" is absent.
        static QString defaultServerUrl();
    };

    static QString defaultDataPath();
};
