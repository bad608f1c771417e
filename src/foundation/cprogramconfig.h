#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

class QSettings;

// The keys of "settings.conf". Users' files hold them under these names, so a stored
// name never changes; CProgramConfig::key gives it, CProgramConfig::defaultValue what
// a reader gets while the file holds none.
enum ESettingKey {
    SETTING_SERVER_ADDRESS,       // "server/address": the API base address
    SETTING_SERVER_REGION,        // "server/region": the chosen download server
    SETTING_TOKEN,                // "program/token": the session token, encrypted
    SETTING_USER,                 // "program/user": the user id, encrypted
    SETTING_VERSION,              // "program/version": written at start, never read
    SETTING_CYCLE_HASH,           // "program/cyclehash": the data index's version, encrypted
    SETTING_CHUNK_SIZE,           // "program/chunksize": download request size step (0 to 40)
    SETTING_BACKUP_PATH,          // "program/backuppath": blank means <data>/backup
    SETTING_AUTO_BACKUP,          // "program/autobackup"
    SETTING_REMOVE_OLD_BACKUP,    // "program/removeoldbackup"
    SETTING_AUTO_START,           // "program/autostart": shown, never written
    SETTING_REMEMBER_SORTING,     // "program/remembersorting"
    SETTING_UPDATE_INTERVAL,      // "program/updateinterval": shown, never written
    SETTING_USE_THEME,            // "program/usetheme"
    SETTING_SORT_BY,              // "program/sortby": order bit and sort key in one int
    SETTING_ASK_SCAN,             // "program/askscanifnoaddonmapped"
    SETTING_ASK_XPLANE_PATH,      // "program/askforxplanepath"
    SETTING_PROXY_ENABLED,        // "proxy/enableproxy"
    SETTING_PROXY_ADDRESS,        // "proxy/ipaddress"
    SETTING_PROXY_PORT,           // "proxy/port"
    SETTING_PROXY_USE_AUTH,       // "proxy/useauth"
    SETTING_PROXY_USERNAME,       // "proxy/username"
    SETTING_PROXY_PASSWORD,       // "proxy/password": encrypted under the default key
    SETTING_PROXY_DOMAIN,         // "proxy/domain"
    SETTING_DISABLED_SIMULATORS,  // "simulators/disable": simulators left out of the search, a bit mask
    SETTING_WINDOW_GEOMETRY,      // "window/geometry"
    SETTING_WINDOW_STATE,         // "window/state": Qt::WindowStates as an int
    SETTING_DEFAULT_KEY,          // "security/defaultkey": blank means the built-in key
    SETTING_PASSWORD_SALT,        // "security/passwordsalt": blank means the built-in salt
    SETTING_USER_RECORD_KEY,      // "security/userrecordkey": blank means the built-in key
    SETTING_COUNT
};

// The one place that knows the keys of "settings.conf" and their defaults. Every read
// opens the file afresh (Qt shares one parse per file and process), so a value written
// by another part of the program applies at once. Writes stay with their callers:
// CIOUtils::Path::writeSettings where a failed write must be told, a QSettings of
// their own elsewhere, both with key().
class CProgramConfig : public QObject {
    Q_OBJECT
public:
    explicit CProgramConfig(QObject* parent = nullptr);
    ~CProgramConfig() override;

    // The name stored in the file, for example "server/address".
    static QString key(ESettingKey setting);
    // What a reader gets while the file holds no value for the key.
    static QVariant defaultValue(ESettingKey setting);

    // The stored value, else defaultValue().
    static QVariant value(ESettingKey setting);
    // The stored value, else `fallback`: for a reader whose default is its own (the
    // session's region, the settings page's ticked "remember sorting"); an invalid
    // fallback tells an absent key apart.
    static QVariant value(ESettingKey setting, QVariant const& fallback);
    // The same reads from a file the caller has open (several keys at one opening).
    static QVariant value(QSettings const& file, ESettingKey setting);
    static QVariant value(QSettings const& file, ESettingKey setting, QVariant const& fallback);
    static QString text(ESettingKey setting);
    static bool flag(ESettingKey setting);
    static int number(ESettingKey setting);
    static bool contains(ESettingKey setting);

    // Keys of the two groups with one key per item: a simulator's root folder
    // ("simulators/<code>", code as CTranslator::translateSimulator gives it) and a
    // row ticked at the last close ("mapping/<mapping GUID text>").
    static QString simulatorRootKey(QString const& simulatorCode);
    static QString checkedRowsGroup();
    static QString checkedRowKey(QString const& mappingGuidText);

    // The stored value of any key, or an invalid QVariant when the key is absent.
    static QVariant getConfigSettings(QString key);
};
