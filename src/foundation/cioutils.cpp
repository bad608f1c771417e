/*
 * Works out where the program keeps its settings, logs, backups and scratch files, expands
 * placeholders in paths, shortens paths for display, and copies, fingerprints and reveals files.
 * Simulator roots come from the settings file, read anew for each question unless a RootsSnapshot
 * lives on the thread; translateDirectory puts a root into a path and replaceToPlaceHolder takes
 * it out again. The methods that write settings finish with secureSettingsFile, because a write
 * may have created the file with default permissions. The reveal hook and the fallback scratch
 * folder are shared between threads, each behind its own mutex.
 */
#include "foundation/cioutils.h"

#include <sys/stat.h>
#include <unistd.h>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QUrl>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "foundation/cprogramconfig.h"
#include "foundation/cstringutils.h"
#include "foundation/ctranslator.h"

CIOUtils::CIOUtils(QObject* parent) : QObject(parent) {}
CIOUtils::~CIOUtils() = default;

namespace {
QString home() {
    return QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
}

// Mode 0700 on Unix: Qt maps the Owner and the User flags to the same owner bits, and no group or
// other flag is set.
constexpr QFileDevice::Permissions kPrivateFolder = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ExeOwner | QFileDevice::ReadUser |
                                                    QFileDevice::WriteUser | QFileDevice::ExeUser;
constexpr QFileDevice::Permissions kPrivateFile =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser;

// Creates the data folder private to the user when it does not exist yet.
void ensureDataFolder() {
    // cleanPath drops the trailing separator. A folder that already exists keeps its permissions
    // here; secureSettingsFile is the one that sets them regardless.
    const QString data = QDir::cleanPath(CIOUtils::Path::defaultDataPath());
    if (QFileInfo::exists(data)) return;
    QDir().mkpath(data);
    QFile::setPermissions(data, kPrivateFolder);
}

// A single replace() pass does not look at its own output: "////" becomes "//" and needs a second
// pass to become "/". The loop ends only if `with` does not contain `what`.
void replaceAllRepeatedly(QString& text, const QString& what, const QString& with) {
    while (text.contains(what)) text.replace(what, with);
}

// The simulators whose root folder is a setting, with their display tokens.
struct RootToken {
    int simulator;
    const char* token;
};
// The row order is a contract: RootsSnapshot stores its roots in this order and the lookups count
// rows to find them. It also decides which root is replaced first in replaceToPlaceHolder, which
// collapses the double slash of the P3D token as well.
const RootToken kRootTokens[] = {
    {SIM_FS9, "<FS9>/"}, {SIM_FSX, "<FSX>/"}, {SIM_FSXS, "<FSXS>/"}, {SIM_P3D, "<P3D>//"},  {SIM_P32, "<P32>/"},
    {SIM_P33, "<P33>/"}, {SIM_P34, "<P34>/"}, {SIM_XP9, "<XP9>/"},   {SIM_XP10, "<XP10>/"}, {SIM_XP11, "<XP11>/"},
};

// Spares simulatorDefaultPath a read of the settings file for a simulator that has no root
// setting.
bool isRootSimulator(int simulator) {
    for (const RootToken& row : kRootTokens)
        if (row.simulator == simulator) return true;
    return false;
}

QString simulatorKey(int simulator) {
    return CIOUtils::Path::simulatorConfigKey(simulator);
}

// Replaces an environment placeholder from the first entry whose lower-case form
// begins with `prefix`; `strip` (exact case) is removed from the entry to get the
// value. Returns true when an entry matched.
bool replaceFromEnvironment(QString& text, const QString& placeholder, const QString& prefix, const QString& strip,
                            const QString& suffix) {
    bool matched = false;
    const QStringList environment = QProcess::systemEnvironment();
    for (const QString& entry : environment) {
        if (!entry.toLower().startsWith(prefix)) continue;
        QString value = entry;
        value.remove(strip);
        // The loop runs on after a match, but the placeholder is gone from the text by then, so
        // the first matching entry supplies the value.
        text.replace(placeholder, value + suffix);
        matched = true;
    }
    return matched;
}

std::function<void(const QString&)>& revealHook() {
    // Built on first use, so a caller running during static initialisation finds it ready.
    static std::function<void(const QString&)> hook;
    return hook;
}

QMutex& revealHookMutex() {
    static QMutex mutex;
    return mutex;
}
}  // namespace

// ---------------------------------------------------------------- locations

QString CIOUtils::Path::defaultDataPath() {
    return home() + QDir::separator() + QStringLiteral("aerovanta/cyclevane") + QDir::separator();
}

QString CIOUtils::Path::defaultConfigPath() {
    return appendPath(defaultDataPath(), QStringLiteral("settings.conf"));
}

QString CIOUtils::Path::defaultDataIndexPath() {
    return appendPath(defaultDataPath(), QStringLiteral("data.index"));
}

QString CIOUtils::Path::defaultMappingFilePath() {
    return appendPath(defaultDataPath(), QStringLiteral("mapping.index"));
}

QString CIOUtils::Path::defaultLogPath(QString name) {
    const QString logs = appendPath(defaultDataPath(), QStringLiteral("logs"));
    if (!QDir(logs).exists()) {
        // Must come before mkpath: creating the logs folder would create the data folder along
        // with it, with default permissions, and ensureDataFolder would then find it present and
        // leave it so.
        ensureDataFolder();
        QDir().mkpath(logs);
    }
    return appendPath(logs, name);
}

QString CIOUtils::Path::defaultBackupDirectory() {
    const QString stored = CProgramConfig::text(SETTING_BACKUP_PATH);
    // A stored relative folder such as "saves" lies in the data folder, not in the current one. A
    // blank setting counts as none.
    if (!stored.trimmed().isEmpty()) return inDataFolder(stored);
    return appendPath(defaultDataPath(), QStringLiteral("backup"));
}

QString CIOUtils::Path::inDataFolder(QString const& folder) {
    if (folder.trimmed().isEmpty() || !QDir::isRelativePath(folder)) return folder;
    return appendPath(defaultDataPath(), folder);
}

QString CIOUtils::Path::defaultBackupIndexFilePath() {
    return appendPath(defaultBackupDirectory(), QStringLiteral("backup.index"));
}

QString CIOUtils::Path::tempPath() {
    return normalizeDirectory(QStandardPaths::writableLocation(QStandardPaths::TempLocation) + QDir::separator() +
                              QStringLiteral("Aerovanta"));
}

namespace {
// Whether path is a real folder (not a link) of this user, kept private to the user.
bool isPrivateFolder(QString const& path) {
#ifdef Q_OS_UNIX
    struct stat info;
    const QByteArray name = QFile::encodeName(path);
    // lstat looks at the entry itself, so a link to a folder fails the S_ISDIR test below.
    if (::lstat(name.constData(), &info) != 0) return false;
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return false;
    // Mode 0755 masked with 0077 leaves 0055, so access for others is taken away; 0700 leaves 0
    // and needs no change. A folder that cannot be restricted is refused.
    if ((info.st_mode & 0077) != 0 && ::chmod(name.constData(), 0700) != 0) return false;
    return true;
#else
    const QFileInfo info(path);
    return info.isDir() && !info.isSymLink();
#endif
}

QString makePrivateFolder(QString const& path) {
#ifdef Q_OS_UNIX
    // A folder made here is the user's alone from the start.
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST) return QString();
#else
    QDir().mkpath(path);
#endif
    // An existing entry is no error for mkdir above; whether it is usable is decided here. An
    // empty result means it is not.
    return isPrivateFolder(path) ? path : QString();
}

QMutex& scratchMutex() {
    static QMutex mutex;
    return mutex;
}
}  // namespace

// Returns the shared folder in the temporary location where that is private to the user, else a
// folder made for this process, else an empty text, which callers must be ready for.
QString CIOUtils::Path::scratchFolder() {
    const QString temporary = QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::TempLocation));
    if (temporary.isEmpty()) return QString();
    const QString wanted = temporary + QStringLiteral("/Aerovanta");
    if (!makePrivateFolder(wanted).isEmpty()) return wanted;

    // Taken by a link or by another user: this process works in a folder of its own.
    QMutexLocker lock(&scratchMutex());
    // Kept for the life of the process, so later calls get the same folder and their files stay
    // together. Guarded by the lock above.
    static QString fallback;
    // Reused only while the temporary location is unchanged and the folder is still there and
    // private; otherwise a new one is made.
    if (!fallback.isEmpty() && QFileInfo(fallback).path() == temporary && isPrivateFolder(fallback)) return fallback;
    fallback.clear();
#ifdef Q_OS_UNIX
    QByteArray pattern = QFile::encodeName(temporary + QStringLiteral("/Aerovanta-XXXXXX"));
    // mkdtemp writes the chosen name over the X characters in the pattern's own buffer, which is
    // then read back as the path.
    if (::mkdtemp(pattern.data())) fallback = QFile::decodeName(pattern);
#endif
    if (!fallback.isEmpty() && !isPrivateFolder(fallback)) fallback.clear();
    return fallback;
}

QString CIOUtils::Path::programDataPath() {
    return home() + QDir::separator();
}

QString CIOUtils::Path::defaultServerUrl() {
    return CProgramConfig::defaultValue(SETTING_SERVER_ADDRESS).toString();
}

QString CIOUtils::Path::serverUrl() {
    return CProgramConfig::text(SETTING_SERVER_ADDRESS);
}

// writeSettings calls this before writing, so that a new file is created inside a folder already
// closed to others, and again afterwards, when the file itself is sure to be covered.
void CIOUtils::Path::secureSettingsFile() {
    const QString data = QDir::cleanPath(defaultDataPath());
    if (!QFileInfo::exists(data)) QDir().mkpath(data);
    QFile::setPermissions(data, kPrivateFolder);
    const QString config = defaultConfigPath();
    if (QFileInfo::exists(config)) QFile::setPermissions(config, kPrivateFile);
}

namespace {
void applySettings(QSettings& settings, QList<QPair<QString, QVariant>> const& values) {
    for (auto const& value : values) {
        // An invalid QVariant stands for "no such key". The rollback in writeSettings relies on
        // it: a key that was absent before is removed again, not stored empty.
        if (value.second.isValid())
            settings.setValue(value.first, value.second);
        else
            settings.remove(value.first);
    }
}
}  // namespace

bool CIOUtils::Path::writeSettings(QList<QPair<QString, QVariant>> const& values) {
    secureSettingsFile();
    bool written = false;
    {
        QSettings settings(defaultConfigPath(), QSettings::IniFormat);
        // Has to be collected before the new values are applied, or the rollback would restore the
        // new ones.
        QList<QPair<QString, QVariant>> previous;
        for (auto const& value : values)
            previous << qMakePair(value.first,
                                  settings.contains(value.first) ? settings.value(value.first) : QVariant());
        applySettings(settings, values);
        // Without the sync the write would still be pending and status() would say nothing about
        // it.
        settings.sync();
        written = settings.status() == QSettings::NoError;
        // The file was not replaced; what Qt holds for it goes back to what it holds.
        if (!written) applySettings(settings, previous);
    }
    // Placed after the block, so the QSettings object is destroyed and has finished with the file.
    secureSettingsFile();
    return written;
}

// Collapses runs of backslashes and closes the path with one: "C:\Sim" becomes "C:\Sim\". Forward
// slashes stay as they are, so on Unix a result can end in "/\" until a caller converts it. An
// empty path stays empty.
QString CIOUtils::Path::normalizeDirectory(QString const& path) {
    QString result = path;
    replaceAllRepeatedly(result, QStringLiteral("\\\\"), QStringLiteral("\\"));
    // Tested after the collapse, so a path made of backslashes alone, however many, comes out
    // empty.
    if (result == QLatin1String("\\")) return QString();
    if (!result.isEmpty() && !result.endsWith(QLatin1Char('\\'))) result.append(QLatin1Char('\\'));
    return result;
}

// cleanPath removes doubled and trailing separators and resolves "..". An absolute b still lands
// below a: "/data/" and "/logs" give "/data/logs".
QString CIOUtils::Path::appendPath(QString const& a, QString const& b) {
    return QDir::cleanPath(a + QDir::separator() + b);
}

QString CIOUtils::Path::toNativePath(QString const& path) {
    QString result = path;
    result.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return result;
}

QString CIOUtils::defaultDataPath() {
    // The same folder as Path::defaultDataPath() but without the trailing separator; text appended
    // to it needs its own.
    return home() + QDir::separator() + QStringLiteral("aerovanta/cyclevane");
}

// ---------------------------------------------------------------- placeholders

QString CIOUtils::Path::translateDirectory(QString path, int simulator, int platform) {
    // The placeholders are handled in a fixed order, each step working on the result of the one
    // before. A location that cannot be found mostly clears the path; no later test matches an
    // empty path, so the caller receives an empty text.
    Q_UNUSED(platform);
    const QString sep = QDir::separator();

    const QString simRoot = QStringLiteral("[SIMROOT]");
    if (path.contains(simRoot)) {
        const QString root = simulatorDefaultPath(simulator, false);
        if (root.isEmpty()) {
            path.clear();
        } else {
            // What remains is placed below the root wherever the placeholder stood:
            // "[SIMROOT]/gauges" with root "/sim" joins to "/sim/gauges", and normalizeDirectory
            // adds its closing backslash.
            path.remove(simRoot);
            path = normalizeDirectory(appendPath(root, path));
        }
    }

    const QString systemDrive = QStringLiteral("[SYSTEMDRIVE]");
    if (path.contains(systemDrive)) {
        replaceFromEnvironment(path, systemDrive, QStringLiteral("systemdrive="), QStringLiteral("SystemDrive="), sep);
        // A placeholder still present means that no entry matched, and the home drive stands in
        // for the system drive.
        if (path.contains(systemDrive))
            replaceFromEnvironment(path, systemDrive, QStringLiteral("homedrive="), QStringLiteral("HOMEDRIVE="), sep);
    }

    if (path.contains(QLatin1String("[NONE]"))) path.clear();

    const QString publicDir = QStringLiteral("[PUBLIC]");
    if (path.contains(publicDir)) {
        replaceFromEnvironment(path, publicDir, QStringLiteral("public="), QStringLiteral("PUBLIC="), QString());
        // Again the remaining placeholder tells that the environment had no value; Qt's local data
        // folder is the substitute.
        if (path.contains(publicDir)) {
            const QStringList folders = QStandardPaths::standardLocations(QStandardPaths::AppLocalDataLocation);
            if (folders.isEmpty()) {
                path.clear();
            } else {
                path.replace(publicDir, folders.first());
                path = normalizeDirectory(path);
            }
        }
    }

    const QString programData = QStringLiteral("[PROGRAMDATA]");
    if (path.contains(programData)) {
        QString value;
#ifdef Q_OS_WIN
        QSettings registry(
            QStringLiteral(
                "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders\\"),
            QSettings::NativeFormat);
        value = registry.value(QStringLiteral("Common AppData"), QString()).toString();
#endif
        // The value is filled on Windows alone, so elsewhere a path with this placeholder becomes
        // empty.
        if (value.isEmpty()) {
            path.clear();
        } else {
            path.replace(programData, value);
            path = normalizeDirectory(path);
        }
    }

    const QString commonFiles = QStringLiteral("[COMMONPROGRAMFILES(X86)]");
    if (path.contains(commonFiles)) {
        path.replace(commonFiles, commonProgramFilesPath());
        path = normalizeDirectory(path);
        replaceAllRepeatedly(path, QStringLiteral("//"), QStringLiteral("/"));
    }

    // Ascending order of the placeholder texts; only the first one present counts.
    static const struct {
        const char* placeholder;
        QStandardPaths::StandardLocation location;
    } kLocations[] = {
        {"[APPCACHESHARED]", QStandardPaths::GenericCacheLocation},
        {"[APPCACHE]", QStandardPaths::CacheLocation},
        {"[APPCONFIGSHARED]", QStandardPaths::GenericConfigLocation},
        {"[APPCONFIG]", QStandardPaths::ConfigLocation},
        {"[APPDATASHARED]", QStandardPaths::GenericDataLocation},
        {"[APPDATA]", QStandardPaths::AppLocalDataLocation},
        {"[DESKTOP]", QStandardPaths::DesktopLocation},
        {"[DOCUMENTS]", QStandardPaths::DocumentsLocation},
        {"[DOWNLOADS]", QStandardPaths::DownloadLocation},
        {"[HOME]", QStandardPaths::HomeLocation},
        {"[RUNTIME]", QStandardPaths::RuntimeLocation},
        {"[TEMP]", QStandardPaths::TempLocation},
    };
    for (const auto& row : kLocations) {
        const QString placeholder = QLatin1String(row.placeholder);
        if (!path.contains(placeholder)) continue;
        const QStringList folders = QStandardPaths::standardLocations(row.location);
        if (folders.isEmpty()) {
            path.clear();
        } else {
            // standardLocations puts the writable folder of the user first, ahead of system-wide
            // ones.
            path.replace(placeholder, folders.first());
            path = normalizeDirectory(path);
        }
        break;
    }
    return path;
}

QString CIOUtils::Path::commonProgramFilesPath() {
    // getenv returns null for an unset variable, which fromLocal8Bit turns into an empty text, so
    // unset and empty both lead to the second name.
    QString value = QString::fromLocal8Bit(std::getenv("commonprogramfiles(x86)"));
    if (value.isEmpty()) value = QString::fromLocal8Bit(std::getenv("commonprogramfiles"));
    return value;
}

QString CIOUtils::Path::findRegistryValue(QString hive, QString key, QString name, QString fallback, bool wow64) {
    Q_UNUSED(hive);
    Q_UNUSED(key);
    Q_UNUSED(name);
    Q_UNUSED(fallback);
    Q_UNUSED(wow64);
    return QString();
}

// ---------------------------------------------------------------- display form

namespace {

// The roots snapshot of this thread, if one lives.
thread_local CIOUtils::Path::RootsSnapshot* t_rootsSnapshot = nullptr;

std::function<void()>& rootsReadHook() {
    static std::function<void()> hook;
    return hook;
}

// Runs once per opening of the settings file for roots: a snapshot of all ten roots reports one
// read, ten findConfigPath calls report ten.
void rootsRead() {
    if (rootsReadHook()) rootsReadHook()();
}

}  // namespace

// While it lives, root lookups on this thread use the values read here, and a root saved in the
// meantime is not seen. A nested snapshot reads the file afresh. Snapshots must end in the reverse
// order of their creation and on the thread that made them, since the pointer is per thread.
CIOUtils::Path::RootsSnapshot::RootsSnapshot() : m_outer(t_rootsSnapshot) {
    QSettings settings(defaultConfigPath(), QSettings::IniFormat);
    rootsRead();
    // An unset root is stored as an empty text, so that positions stay in step with kRootTokens.
    for (const RootToken& row : kRootTokens) m_roots << settings.value(simulatorKey(row.simulator)).toString();
    t_rootsSnapshot = this;
}

CIOUtils::Path::RootsSnapshot::~RootsSnapshot() {
    // Puts an enclosing snapshot back in force, or none.
    t_rootsSnapshot = m_outer;
}

void CIOUtils::Path::setRootsReadHook(std::function<void()> hook) {
    rootsReadHook() = std::move(hook);
}

QString CIOUtils::Path::replaceToPlaceHolder(QString const& path) {
    // The appended separator lets a root stored with a trailing slash match a path that is the
    // root itself.
    QString text = normalizeDirectory(path + QDir::separator());
    replaceAllRepeatedly(text, QStringLiteral("//"), QStringLiteral("/"));
    int index = 0;
    for (const RootToken& row : kRootTokens) {
        // The index advances once per row, before the blank test can skip the rest of the loop
        // body, so it keeps pointing at the right root.
        const QString root =
            t_rootsSnapshot ? t_rootsSnapshot->m_roots.value(index++) : simulatorDefaultPath(row.simulator, false);
        // Replacing an empty text would insert the token between all characters of the path.
        if (root.trimmed().isEmpty()) continue;
        text.replace(root, QLatin1String(row.token), Qt::CaseInsensitive);
    }
    // Backslashes go first, because turning them into slashes can create new doubles. With root
    // "/games/fsx", "/games/fsx/gauges" has become "<FSX>//gauges/\" by now and ends as
    // "<FSX>/gauges/".
    replaceAllRepeatedly(text, QStringLiteral("\\"), QStringLiteral("/"));
    replaceAllRepeatedly(text, QStringLiteral("//"), QStringLiteral("/"));
    return text;
}

QString CIOUtils::Path::trimDirectory(QString path, int maximum, QChar fill, int count) {
    return CStringUtils::trimDirectory(replaceToPlaceHolder(path), maximum, QDir::separator(), fill, count);
}

QString CIOUtils::Path::trimDirectoryA(QString path, int maximum) {
    return trimDirectory(path, maximum, QLatin1Char('.'), 3);
}

QString CIOUtils::Path::languageFilePath(const QString& code) {
    // The four-argument arg() fills all markers in one pass, so a percent sign in the folder name
    // is not expanded. In /opt/app the code "de-DE" gives "/opt/app/languages/de-DE.qm". The base
    // is the current folder, and the en-US fallback is returned without a check that it exists.
    const QString format = QStringLiteral("%0%3%1%3%2.qm");
    const QString candidate =
        format.arg(QDir::currentPath(), QStringLiteral("languages"), code, QString(QDir::separator()));
    if (QFileInfo::exists(candidate)) return candidate;
    return format.arg(QDir::currentPath(), QStringLiteral("languages"), QStringLiteral("en-US"),
                      QString(QDir::separator()));
}

// ---------------------------------------------------------------- simulator roots

QString CIOUtils::Path::findConfigPath(int simulator) {
    QSettings settings(defaultConfigPath(), QSettings::IniFormat);
    rootsRead();
    return settings.value(simulatorKey(simulator), QString()).toString();
}

QString CIOUtils::Path::simulatorDefaultPath(int simulator, bool flag) {
    Q_UNUSED(flag);
    // A live snapshot answers without touching the file. In both branches a simulator missing from
    // kRootTokens has an empty root.
    if (t_rootsSnapshot) {
        int index = 0;
        for (const RootToken& row : kRootTokens) {
            if (row.simulator == simulator) return t_rootsSnapshot->m_roots.value(index);
            ++index;
        }
        return QString();
    }
    return isRootSimulator(simulator) ? findConfigPath(simulator) : QString();
}

QString CIOUtils::Path::simulatorConfigKey(int simulator) {
    // The key is built from the text translateSimulator returns; if that text changed, roots
    // already stored would no longer be found.
    return CProgramConfig::simulatorRootKey(CTranslator::translateSimulator(simulator));
}

void CIOUtils::Path::saveSimulatorPath(int simulator, QString path) {
    {
        QSettings settings(defaultConfigPath(), QSettings::IniFormat);
        // A blank path removes the key, after which lookups yield an empty text.
        if (path.trimmed().isEmpty())
            settings.remove(simulatorKey(simulator));
        else
            settings.setValue(simulatorKey(simulator), path);
        settings.sync();
    }
    secureSettingsFile();
}

void CIOUtils::Path::disableAutoSearchSimulator(int simulator, bool disable) {
    {
        QSettings settings(defaultConfigPath(), QSettings::IniFormat);
        // The setting is a bit mask and the simulator value its bits: from mask 5, disabling 2
        // gives 7 and enabling 4 gives 1. Other simulators' bits are kept.
        int mask = CProgramConfig::value(settings, SETTING_DISABLED_SIMULATORS).toInt();
        if (disable)
            mask |= simulator;
        else
            mask &= ~simulator;
        settings.setValue(CProgramConfig::key(SETTING_DISABLED_SIMULATORS), mask);
        settings.sync();
    }
    secureSettingsFile();
}

QString CIOUtils::Path::translateFullPath(QString const& path, QString const& root) {
    // Plain text replacement with the root the caller gives; unlike translateDirectory it neither
    // reads settings nor normalizes the result.
    QString result = path;
    result.replace(QStringLiteral("[SIMROOT]"), root);
    return result;
}

QString CIOUtils::Path::addonGuidToFilename(QUuid guid) {
    return CStringUtils::guidToString(guid) + QStringLiteral(".index");
}

QString CIOUtils::Path::xmlFilenameByGuid(QString folder, QUuid guid) {
    return appendPath(folder, addonGuidToFilename(guid));
}

QString CIOUtils::Path::xmlFilenameByFilename(QString folder, QString name) {
    return appendPath(folder, name);
}

// ---------------------------------------------------------------- file helpers

QString CIOUtils::hashFile(const QString& path) {
    constexpr qint64 kLength = 1024;
    QFile file(path);
    // A small archive is still an archive: it is fingerprinted whole. Longer files keep
    // the fingerprint of their head, so that stored records still match.
    const qint64 length = qMin(file.size(), kLength);
    if (length <= 0) return QString();
    if (!file.open(QIODevice::ReadOnly)) return QString();
    const QByteArray head = file.read(length);
    file.close();
    // A short read (or an unreadable file) never gets a fingerprint.
    if (head.size() != length) return QString();
    return QString::fromLatin1(QCryptographicHash::hash(head, QCryptographicHash::Md5).toHex());
}

bool CIOUtils::removeOldBackup(const QString& name) {
    return QFile::remove(Path::appendPath(Path::defaultBackupDirectory(), name));
}

bool CIOUtils::copy(const QString& source, const QString& destination) {
    // Takes both paths as given: unlike CFileUtils::copyFile it neither resolves relative paths
    // nor creates the destination's folder.
    if (!QFileInfo::exists(source)) return false;
    return replaceFile(source, destination, false);
}

bool CIOUtils::replaceFile(const QString& source, const QString& destination, bool move) {
    const QFileInfo sourceInfo(source);
    // Folders, devices and pipes are refused before anything is touched.
    if (!sourceInfo.isFile()) return false;
    const QByteArray destinationName = QFile::encodeName(destination);
    // A rename cannot cross file systems; when it fails, the move goes on as a copy followed by
    // removal of the source.
    if (move && std::rename(QFile::encodeName(source).constData(), destinationName.constData()) == 0) return true;

    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) return false;
    // The temporary file lies in the destination's own folder, which keeps the final rename within
    // one file system.
    const QFileInfo destinationInfo(destination);
    // A hidden sibling; the name is shortened so that long names still fit.
    QTemporaryFile out(destinationInfo.absolutePath() + QStringLiteral("/.") + destinationInfo.fileName().left(64) +
                       QStringLiteral(".XXXXXX"));
    // Each early return below thereby deletes the partial copy.
    out.setAutoRemove(true);
    if (!out.open()) return false;
    // Read until the end is reported; a size of 0 is not trusted (special files).
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 got = in.read(buffer.data(), buffer.size());
        if (got < 0) return false;
        if (got == 0) break;
        if (out.write(buffer.constData(), got) != got) return false;
    }
    // On disk before it takes the destination's name.
    if (!out.flush() || ::fsync(out.handle()) != 0) return false;
    // A temporary file is created for its owner alone, so the source's permissions have to be
    // carried over.
    out.setPermissions(sourceInfo.permissions());
    const QString temporary = out.fileName();
    out.close();
    if (std::rename(QFile::encodeName(temporary).constData(), destinationName.constData()) != 0) return false;
    // Switched off only after the rename, when the temporary name no longer belongs to this file.
    out.setAutoRemove(false);
    in.close();
    if (move) QFile::remove(source);
    return true;
}

QStringList CIOUtils::finderRevealArguments(QString const& path) {
    QString escaped = path;
    // Backslashes must be escaped before quotes. In the other order the backslash added for a
    // quote would itself be doubled, and the quote would end the AppleScript string early.
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return {QStringLiteral("-e"), QStringLiteral("tell application \"Finder\""),
            QStringLiteral("-e"), QStringLiteral("activate"),
            QStringLiteral("-e"), QStringLiteral("select POSIX file \"") + escaped + QLatin1Char('"'),
            QStringLiteral("-e"), QStringLiteral("end tell")};
}

QStringList CIOUtils::desktopRevealArguments(QString const& path) {
    const QFileInfo info(path);
    // The item as a file URI; commas separate array items for dbus-send.
    QString uri = QString::fromLatin1(QUrl::fromLocalFile(info.absoluteFilePath()).toEncoded());
    uri.replace(QLatin1Char(','), QLatin1String("%2C"));
    // Used when dbus-send fails: xdg-open then opens the folder without selecting the item. The
    // script asks for a reply so that dbus-send waits and its exit status shows the failure.
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    // The path values travel as positional arguments, never inside the script text.
    const QString script = QStringLiteral(
        "dbus-send --session --print-reply --dest=org.freedesktop.FileManager1 --type=method_call "
        "/org/freedesktop/FileManager1 org.freedesktop.FileManager1.ShowItems \"array:string:$1\" string: "
        ">/dev/null 2>&1 || xdg-open \"$2\" >/dev/null 2>&1");
    // The word after the script becomes $0 for sh, so uri is $1 and folder is $2; without that
    // word both would shift by one.
    return {QStringLiteral("/bin/sh"), QStringLiteral("-c"), script, QStringLiteral("cyclevane-reveal"), uri, folder};
}

void CIOUtils::setRevealHook(std::function<void(const QString& path)> hook) {
    QMutexLocker lock(&revealHookMutex());
    revealHook() = std::move(hook);
}

void CIOUtils::openFileLocation(QString path) {
    std::function<void(const QString&)> hook;
    {
        QMutexLocker lock(&revealHookMutex());
        // Copied under the lock and called outside it, so a hook may itself call setRevealHook
        // without a deadlock.
        hook = revealHook();
    }
    if (hook) {
        hook(path);
        return;
    }
#ifdef Q_OS_MACOS
    QProcess::startDetached(QStringLiteral("osascript"), finderRevealArguments(path));
#else
    QStringList command = desktopRevealArguments(path);
    const QString program = command.takeFirst();
    QProcess::startDetached(program, command);
#endif
}

QImage CIOUtils::programIconImage(int size) {
    if (size <= 0) return QImage();
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels; the corners outside the tile would show them.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const qreal s = size;
    // A rounded blue tile with a white vane circling a dot.
    QPainterPath tile;
    tile.addRoundedRect(QRectF(0.03 * s, 0.03 * s, 0.94 * s, 0.94 * s), 0.2 * s, 0.2 * s);
    QLinearGradient gradient(0, 0, 0, s);
    gradient.setColorAt(0, QColor(38, 120, 200));
    gradient.setColorAt(1, QColor(20, 66, 130));
    painter.fillPath(tile, gradient);
    // The line is 0.09 of the size but at least 1.5 pixels: size 256 gives 23.04, size 16 would
    // give 1.44 and is raised to 1.5.
    QPen pen(Qt::white, qMax<qreal>(1.5, 0.09 * s), Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    // Qt counts angles in sixteenths of a degree: the arc starts at 30 degrees and spans 280,
    // which leaves a gap of 80 at the right.
    painter.drawArc(QRectF(0.22 * s, 0.22 * s, 0.56 * s, 0.56 * s), 30 * 16, 280 * 16);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(250, 190, 60));
    painter.drawEllipse(QPointF(0.5 * s, 0.5 * s), 0.1 * s, 0.1 * s);
    painter.end();
    return image;
}

// The caller owns the returned pixmap. For a size not listed the pointer is still valid but the
// pixmap is null, so test isNull().
QPixmap* CIOUtils::readProgramIcon(const int& size) {
    switch (size) {
        case 16:
        case 32:
        case 48:
        case 256:
            return new QPixmap(QPixmap::fromImage(programIconImage(size)));
        default:
            return new QPixmap();
    }
}

QList<QFileInfo> CIOUtils::searchDirectory(const QString& folder) {
    QDir dir(folder);
    if (!dir.exists()) return {};
    // The listing includes "." and ".."; a caller that descends into the results must skip them.
    return dir.entryInfoList(QDir::Dirs, QDir::Name | QDir::IgnoreCase);
}

QList<QFileInfo> CIOUtils::searchFile(const QString& folder, const QStringList& patterns) {
    QDir dir(folder);
    if (!dir.exists()) return {};
    // The patterns are wildcards, matched without regard to case; an empty list lets all files
    // through. Subfolders are not searched.
    return dir.entryInfoList(patterns, QDir::Files, QDir::Name);
}

QList<QFileInfo> CIOUtils::searchFile(const QString& folder, const QStringList& patterns, int depth) {
    QList<QFileInfo> found;
    QDir dir(folder);
    if (!dir.exists()) return found;
    // Linked folders are not entered, so a link back up the tree cannot loop.
    const QFileInfoList folders = dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& sub : folders) {
        if (sub.isSymLink()) continue;
        // Files of subfolders come before the folder's own. Paths are built on the folder text as
        // given, so a relative folder yields relative results.
        found += searchFile(folder + QLatin1Char('/') + sub.fileName(), patterns, depth + 1);
    }
    const QFileInfoList files = dir.entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo& file : files) found.append(QFileInfo(folder + QLatin1Char('/') + file.fileName()));
    return found;
}

void CIOUtils::searchFile(QString const& folder, QString const& name, bool const& flag, int depth) {
    // Reports nothing and changes nothing; kept for callers of the old interface.
    Q_UNUSED(folder);
    Q_UNUSED(name);
    Q_UNUSED(flag);
    Q_UNUSED(depth);
}
