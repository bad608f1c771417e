/*
 * Turns a setting's enum value into its stored name and default through one table, and reads the
 * value from the INI file at the default config path. The typed readers text(), flag() and
 * number() go through the value() overloads, which end in a single lookup that names the key and
 * supplies the fallback. Nothing here writes a setting.
 */
#include "foundation/cprogramconfig.h"

#include <QRect>
#include <QSettings>
#include <array>

#include "foundation/cioutils.h"

namespace {

struct SettingEntry {
    ESettingKey setting;  // only to check the table's order
    const char* name;
    QVariant fallback;
};

using SettingTable = std::array<SettingEntry, SETTING_COUNT>;

// Rows must stand in the order of ESettingKey, because entry() finds them by position:
// SETTING_USER is 3, so the fourth row must be "program/user". A row left out still compiles, as
// the array fills its end with zeroed entries; the assertion in entry() catches that in debug
// builds.
SettingTable makeTable() {
    const QString none;
    return {{
        {SETTING_SERVER_ADDRESS, "server/address", QStringLiteral("https://api.aerovanta.com")},
        {SETTING_SERVER_REGION, "server/region", none},
        {SETTING_TOKEN, "program/token", none},
        {SETTING_USER, "program/user", 0},
        {SETTING_VERSION, "program/version", none},
        {SETTING_CYCLE_HASH, "program/cyclehash", none},
        {SETTING_CHUNK_SIZE, "program/chunksize", 16},
        {SETTING_BACKUP_PATH, "program/backuppath", none},
        {SETTING_AUTO_BACKUP, "program/autobackup", true},
        {SETTING_REMOVE_OLD_BACKUP, "program/removeoldbackup", false},
        {SETTING_AUTO_START, "program/autostart", true},
        {SETTING_REMEMBER_SORTING, "program/remembersorting", false},
        {SETTING_UPDATE_INTERVAL, "program/updateinterval", 1},
        {SETTING_USE_THEME, "program/usetheme", true},
        {SETTING_SORT_BY, "program/sortby", 4},  // by name, ascending
        {SETTING_ASK_SCAN, "program/askscanifnoaddonmapped", true},
        {SETTING_ASK_XPLANE_PATH, "program/askforxplanepath", true},
        {SETTING_PROXY_ENABLED, "proxy/enableproxy", false},
        {SETTING_PROXY_ADDRESS, "proxy/ipaddress", none},
        {SETTING_PROXY_PORT, "proxy/port", 80},
        {SETTING_PROXY_USE_AUTH, "proxy/useauth", false},
        {SETTING_PROXY_USERNAME, "proxy/username", none},
        {SETTING_PROXY_PASSWORD, "proxy/password", none},
        {SETTING_PROXY_DOMAIN, "proxy/domain", none},
        {SETTING_DISABLED_SIMULATORS, "simulators/disable", 0},
        {SETTING_WINDOW_GEOMETRY, "window/geometry", QRect(0, 0, 960, 700)},
        {SETTING_WINDOW_STATE, "window/state", 0},
        {SETTING_DEFAULT_KEY, "security/defaultkey", QStringLiteral("157d598113cb59b9d162b23e6820b7a5")},
        {SETTING_PASSWORD_SALT, "security/passwordsalt",
         QStringLiteral(
             "HF01BD8klUoR01xxkQejPojJ4V4zKd2aAoUaQDzViLfGLMO2vW3WRZUYcVpS9jsXidGIz9Xp2225AnMITxhZzNTSmSQl8YTZ")},
        {SETTING_USER_RECORD_KEY, "security/userrecordkey",
         QStringLiteral("435bf02a8054c6016bb975e390b0217fb7979d164a77cdf2cb95d2fab82a4562075555d9b1")},
    }};
}

// The table is built once, on first use, and kept to the end of the run, so the returned reference
// stays valid. SETTING_COUNT is the number of rows, not a setting, and must not be passed.
SettingEntry const& entry(ESettingKey setting) {
    static const SettingTable table = [] {
        SettingTable made = makeTable();
        for (int i = 0; i < SETTING_COUNT; ++i) Q_ASSERT(made[i].setting == i);
        return made;
    }();
    Q_ASSERT(setting >= 0 && setting < SETTING_COUNT);
    return table[setting];
}

// Shared by checkedRowsGroup() and checkedRowKey(), so that the group and the keys inside it
// cannot drift apart.
QString const& checkedGroup() {
    static const QString group = QStringLiteral("mapping");
    return group;
}

}  // namespace

CProgramConfig::CProgramConfig(QObject* parent) : QObject(parent) {}
CProgramConfig::~CProgramConfig() = default;

QString CProgramConfig::key(ESettingKey setting) {
    return QString::fromLatin1(entry(setting).name);
}

QVariant CProgramConfig::defaultValue(ESettingKey setting) {
    return entry(setting).fallback;
}

QVariant CProgramConfig::value(ESettingKey setting) {
    return value(setting, defaultValue(setting));
}

QVariant CProgramConfig::value(ESettingKey setting, QVariant const& fallback) {
    QSettings file(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat);
    return value(file, setting, fallback);
}

QVariant CProgramConfig::value(QSettings const& file, ESettingKey setting) {
    return value(file, setting, defaultValue(setting));
}

// The fallback applies only to an absent key. A key present with a blank value is returned blank:
// a blank "proxy/port" makes number() give 0, not the default 80.
QVariant CProgramConfig::value(QSettings const& file, ESettingKey setting, QVariant const& fallback) {
    return file.value(key(setting), fallback);
}

QString CProgramConfig::text(ESettingKey setting) {
    return value(setting).toString();
}

// The INI format stores booleans as text; toBool() takes "false", "0" and empty text as false and
// other text as true.
bool CProgramConfig::flag(ESettingKey setting) {
    return value(setting).toBool();
}

int CProgramConfig::number(ESettingKey setting) {
    return value(setting).toInt();
}

bool CProgramConfig::contains(ESettingKey setting) {
    QSettings file(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat);
    return file.contains(key(setting));
}

// These keys share their group with SETTING_DISABLED_SIMULATORS, so a simulator code "disable"
// would land on that setting.
QString CProgramConfig::simulatorRootKey(QString const& simulatorCode) {
    return QStringLiteral("simulators/") + simulatorCode;
}

QString CProgramConfig::checkedRowsGroup() {
    return checkedGroup();
}

QString CProgramConfig::checkedRowKey(QString const& mappingGuidText) {
    return checkedGroup() + QLatin1Char('/') + mappingGuidText;
}

// Takes the raw name and bypasses the table, so no default applies: with "proxy/port" absent this
// gives an invalid QVariant, where value(SETTING_PROXY_PORT) gives 80.
QVariant CProgramConfig::getConfigSettings(QString key) {
    QSettings settings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat);
    return settings.value(key);
}
