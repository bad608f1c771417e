#pragma once

#include <QFileInfo>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariant>
#include <functional>

class QPixmap;
class QImage;

// Locations, folder texts and file helpers. Static only; nothing is cached: every
// call reads the environment and "settings.conf" afresh (the display form of folders
// excepted, while a Path::RootsSnapshot lives on the calling thread).
//
// Settings: every reader and writer opens the file afresh:
//     QSettings s(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat);
// The data folder holds the session token, so it is kept private to the user:
// every writer of "settings.conf" calls CIOUtils::Path::secureSettingsFile() after
// writing (after QSettings::sync() or once the QSettings object is gone).
class CIOUtils : public QObject {
    Q_OBJECT
public:
    explicit CIOUtils(QObject* parent = nullptr);
    ~CIOUtils() override;

    class Path {
    public:
        // <home>/aerovanta/cyclevane/ (with its trailing separator); not created here.
        static QString defaultDataPath();
        static QString defaultConfigPath();
        static QString defaultDataIndexPath();
        static QString defaultMappingFilePath();
        // <data>/logs/<name>; creates the log folder (and a private data folder) first.
        static QString defaultLogPath(QString name);
        // SETTING_BACKUP_PATH (inDataFolder) when it is not blank, else <data>/backup.
        static QString defaultBackupDirectory();
        // A folder from the settings as the program uses it: a relative one lies in the
        // data folder, never in the working folder (which depends on how the program
        // was started). A blank or absolute folder stays as it is.
        static QString inDataFolder(QString const& folder);
        static QString defaultBackupIndexFilePath();
        // The scratch folder as a folder text: "Aerovanta" in the system's temporary
        // folder, followed by a backslash. Files are put in scratchFolder().
        static QString tempPath();
        // The scratch folder itself: "<temp>/Aerovanta" (tempPath() with its backslash
        // read as a separator), made private to the user (0700) and used only when it
        // is a real folder owned by the user; otherwise a fresh private folder
        // "<temp>/Aerovanta-XXXXXX", made once per process. Empty when neither can be
        // made.
        static QString scratchFolder();
        static QString programDataPath();
        // SETTING_SERVER_ADDRESS, or defaultServerUrl() when the key is absent.
        static QString serverUrl();

        static QString normalizeDirectory(QString const& path);
        static QString appendPath(QString const& a, QString const& b);
        static QString toNativePath(QString const& path);

        // The built-in server address used when SETTING_SERVER_ADDRESS is absent.
        static QString defaultServerUrl();

        // Creates the data folder when missing and makes it private (0700), and keeps
        // "settings.conf" readable by the user only (0600). Call after every write of
        // the settings file; harmless when nothing exists yet.
        static void secureSettingsFile();
        // Writes the values into "settings.conf" (an invalid QVariant removes its key),
        // keeps the file private and tells whether they are on disk. When they are not,
        // the file stays as it was and so does what this process reads from it (Qt
        // would otherwise keep the unwritten values and store them with any later save).
        static bool writeSettings(QList<QPair<QString, QVariant>> const& values);

        // Path placeholders of data-index folders ("[SIMROOT]", "[HOME]", ...). The
        // platform code is accepted and not read. The empty text means the folder
        // does not exist on this computer.
        static QString translateDirectory(QString path, int simulator, int platform);
        static QString commonProgramFilesPath();
        static QString findRegistryValue(QString hive, QString key, QString name, QString fallback, bool wow64);

        // Display form of a folder: stored simulator roots become "<XP11>/" etc.,
        // separators are single slashes, a trailing slash is always present.
        static QString replaceToPlaceHolder(QString const& path);
        // While one lives, the display form and simulatorDefaultPath on its thread
        // take the simulator roots from the one read of "settings.conf" made when it
        // was built, instead of reading them on every call: for the folders of a
        // whole list or catalogue at once.
        class RootsSnapshot {
        public:
            RootsSnapshot();
            ~RootsSnapshot();
            RootsSnapshot(RootsSnapshot const&) = delete;
            RootsSnapshot& operator=(RootsSnapshot const&) = delete;

        private:
            friend class Path;
            QStringList m_roots;  // one per root simulator, FS9 to XP11
            RootsSnapshot* m_outer = nullptr;
        };
        // Tests: called whenever "settings.conf" is read for simulator roots.
        static void setRootsReadHook(std::function<void()> hook);
        // The display form, shortened to about `maximum` characters by putting
        // `count` fill characters in place of middle folder names.
        static QString trimDirectory(QString path, int maximum, QChar fill, int count);
        static QString trimDirectoryA(QString path, int maximum);

        // <current folder>/languages/<code>.qm, else the "en-US" file of that folder.
        static QString languageFilePath(const QString& code);

        // Simulator root folders, stored as "simulators/<code>".
        static QString findConfigPath(int simulator);
        // The stored root for the ten simulators FS9 to XP11; "" for any other bit.
        static QString simulatorDefaultPath(int simulator, bool flag);
        // Stores the root as given; a blank text removes the key.
        static void saveSimulatorPath(int simulator, QString path);
        // The settings key of a simulator's root: "simulators/<code>".
        static QString simulatorConfigKey(int simulator);
        static void disableAutoSearchSimulator(int simulator, bool disable);
        static QString translateFullPath(QString const& path, QString const& root);

        // File names of add-on file mappings: "<guid text>.index".
        static QString addonGuidToFilename(QUuid guid);
        static QString xmlFilenameByGuid(QString folder, QUuid guid);
        static QString xmlFilenameByFilename(QString folder, QString name);
    };

    static QString defaultDataPath();

    // Fingerprint of a backup archive: lower-case hex MD5 of the first 1,024 bytes,
    // of the whole file when it is shorter; "" for a missing, empty or unreadable file.
    static QString hashFile(const QString& path);
    // Removes the named file from the backup folder; false when there is none.
    static bool removeOldBackup(const QString& name);
    // Copies over an existing destination file in one step: on failure the old
    // destination is left as it was. False (nothing changed) for a missing source.
    static bool copy(const QString& source, const QString& destination);

    // Shows the file or folder in the desktop's file manager; started detached,
    // never waited for, failures silent.
    static void openFileLocation(QString path);
    // osascript's arguments that make the Finder reveal `path`.
    static QStringList finderRevealArguments(QString const& path);
    // Program and arguments used on other desktops: the freedesktop file manager
    // service (ShowItems), else the containing folder through xdg-open.
    static QStringList desktopRevealArguments(QString const& path);
    // Tests: when set, openFileLocation hands the path to the hook and starts nothing.
    // Pass an empty function to restore normal behaviour.
    static void setRevealHook(std::function<void(const QString& path)> hook);

    // The program icon at 16, 32, 48 or 256 pixels (a null pixmap for other sizes);
    // the caller owns the pixmap. GUI thread only.
    static QPixmap* readProgramIcon(const int& size);
    // The icon drawn at the given size (any size > 0).
    static QImage programIconImage(int size);

    static QList<QFileInfo> searchDirectory(const QString& folder);
    static QList<QFileInfo> searchFile(const QString& folder, const QStringList& patterns);
    static QList<QFileInfo> searchFile(const QString& folder, const QStringList& patterns, int depth);
    static void searchFile(QString const& folder, QString const& name, bool const& flag, int depth);

    // Replaces `destination` with a copy of `source` (or moves it, when `move`):
    // the bytes go into a temporary sibling of the destination that then takes the
    // destination's name in one rename, so a failure never loses the old
    // destination. A move renames directly where source and destination share a
    // file system. No folder is created. Shared by CIOUtils and CFileUtils.
    static bool replaceFile(const QString& source, const QString& destination, bool move);
};
