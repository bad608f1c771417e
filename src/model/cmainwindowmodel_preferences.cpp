/*
 * Lists the backup archives that belong to an add-on's mappings and keeps the window's choices,
 * such as sorting, geometry and checked rows, in the settings file. Preferences are read through
 * CProgramConfig, while writes go through writeSettings(), which takes the change as a callback
 * and wraps it in the steps that keep the file private. The backup queries read the index through
 * a serializer, tell the user when it was refused, sort the records by mapping and order them
 * newest first. One query hands out pointers the caller must delete, the other hands out plain
 * values.
 */
#include <QDateTime>
#include <QRandomGenerator>
#include <QSettings>
#include <algorithm>
#include <functional>
#include <limits>

#include "dataindex/cbackupconfigserializer.h"
#include "foundation/cioutils.h"
#include "foundation/clogger.h"
#include "foundation/cprogramconfig.h"
#include "foundation/cstringutils.h"
#include "model/cmainwindowmodel.h"

namespace {

// The settings file holds the session token: it is kept private before the write
// (so the folder it lands in is private) and after it (the file itself).
void writeSettings(std::function<void(QSettings&)> const& write) {
    CIOUtils::Path::secureSettingsFile();
    {
        // The inner block destroys the QSettings object before the file is secured again. Its
        // destructor flushes too, and a write after the second call could leave the file with
        // other permissions.
        QSettings settings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat);
        write(settings);
        settings.sync();
    }
    CIOUtils::Path::secureSettingsFile();
}

// Saving, reading and removing a row's check all build their key here, so they meet at the same
// entry.
QString checkedKey(QUuid const& mappingGuid) {
    return CProgramConfig::checkedRowKey(CStringUtils::guidToString(mappingGuid));
}

// Newest first; equal times keep the index's order, unreadable times go last.
void sortNewestFirst(QList<AddonBackupInfo*>& backups) {
    std::stable_sort(backups.begin(), backups.end(), [](AddonBackupInfo const* a, AddonBackupInfo const* b) {
        // Returns true just when a has a time and b has none. Two unreadable times compare as
        // equal, which keeps the ordering strict, as std::stable_sort requires.
        if (!a->date.isValid() || !b->date.isValid()) return a->date.isValid() && !b->date.isValid();
        // msecsTo() is negative when b is the earlier one: a at 12:00 and b at 11:00 give
        // -3600000, so a comes first.
        return a->date.msecsTo(b->date) < 0;
    });
}

}  // namespace

// ---------------------------------------------------------------- backup list

QList<AddonBackupInfo*> CMainWindowModel::queryBackupItems(QUuid addonGuid, QUuid mappingGuid) {
    CV_LOG(LEVEL_TRACE, QStringLiteral("Querying backup items"));
    auto* serializer = new CBackupConfigSerializer(this);
    auto* key = new MappingGuid{addonGuid, mappingGuid};  // the serializer takes it over

    CV_LOG(LEVEL_TRACE, QStringLiteral("Deserializing items"));
    const QVariant result = serializer->deserialize(QVariant::fromValue(key));
    QList<AddonBackupInfo*> listed;
    // A result of another type leaves the list empty, and the method goes on to return no backups.
    if (result.userType() == qMetaTypeId<QList<AddonBackupInfo*>>()) listed = result.value<QList<AddonBackupInfo*>>();
    CV_LOG(LEVEL_TRACE, QStringLiteral("Items deserialized"));
    // Asked for by the user: an empty menu is no answer when the file was refused.
    const QString refused = serializer->refusalText();
    if (!refused.isEmpty()) displayMessage(LEVEL_WARNING, refused);

    // The index groups archives by add-on; restoring another mapping's archive
    // would put another simulator's files into this mapping's folder.
    const QString prefix = CStringUtils::guidToString(mappingGuid) + QLatin1Char('_');
    QList<AddonBackupInfo*> backups;
    for (AddonBackupInfo* info : qAsConst(listed)) {
        // Each record ends up either in the returned list, which the caller then owns, or deleted
        // here; deleting a null entry does nothing.
        if (info && info->name.startsWith(prefix, Qt::CaseInsensitive))
            backups.append(info);
        else
            delete info;
    }

    sortNewestFirst(backups);

    CV_LOG(LEVEL_TRACE, QStringLiteral("Backup items processed"));
    // The serializer is created anew on each call, so without this delete every query would leave
    // one behind.
    delete serializer;
    return backups;
}

// Reads the index once for all mappings, regroups the records under "add-on/mapping" keys, sorts
// each group and returns copies. Unlike with queryBackupItems(), the caller has nothing to delete.
QHash<QString, QList<AddonBackupInfo>> CMainWindowModel::queryAllBackupItems() {
    CV_LOG(LEVEL_TRACE, QStringLiteral("Querying the backup items of every mapping"));
    CBackupConfigSerializer serializer;
    const QHash<QUuid, QList<AddonBackupInfo*>> byAddon = serializer.deserializeAll();
    // Said once, not at every fill of the list, until the file reads again.
    const QString refused = serializer.refusalText();
    // A refusal with a different text is told at once, since the texts are compared and not just
    // the fact of a refusal.
    if (!refused.isEmpty() && refused != m_toldBackupRefusal) displayMessage(LEVEL_WARNING, refused);
    m_toldBackupRefusal = refused;
    // As queryBackupItems(): an archive belongs to the mapping its name begins with.
    QHash<QString, QList<AddonBackupInfo*>> byMapping;
    for (auto it = byAddon.constBegin(); it != byAddon.constEnd(); ++it) {
        const QString addon = CStringUtils::guidToString(it.key()) + QLatin1Char('/');
        for (AddonBackupInfo* info : it.value()) {
            // The part before the first underscore names the mapping: "ab_1.zip" gives end = 2 and
            // the part "ab". No underscore (-1) or one at the very start (0) leaves no mapping to
            // file the record under, so it is dropped.
            const int end = info->name.indexOf(QLatin1Char('_'));
            if (end <= 0) {
                delete info;
                continue;
            }
            byMapping[addon + info->name.left(end).toLower()].append(info);
        }
    }
    QHash<QString, QList<AddonBackupInfo>> values;
    for (auto it = byMapping.begin(); it != byMapping.end(); ++it) {
        sortNewestFirst(it.value());
        // The reference stays valid through the copying because nothing else is inserted into
        // values before the next round.
        QList<AddonBackupInfo>& backups = values[it.key()];
        for (AddonBackupInfo* info : qAsConst(it.value())) backups.append(*info);
        qDeleteAll(it.value());
    }
    return values;
}

// Add-on first, then a slash, then the mapping. The kept row failures in m_rowFailures are stored
// under this key too.
QString CMainWindowModel::backupKey(QUuid const& addonGuid, QUuid const& mappingGuid) {
    return CStringUtils::guidToString(addonGuid) + QLatin1Char('/') + CStringUtils::guidToString(mappingGuid);
}

// ---------------------------------------------------------------- stored preferences

bool CMainWindowModel::canAskForScanning() const {
    return CProgramConfig::flag(SETTING_ASK_SCAN);
}

void CMainWindowModel::setCanAskForScanning(bool canAsk) {
    writeSettings([canAsk](QSettings& settings) { settings.setValue(CProgramConfig::key(SETTING_ASK_SCAN), canAsk); });
}

bool CMainWindowModel::isRemeberSorting() const {
    return CProgramConfig::flag(SETTING_REMEMBER_SORTING);
}

int CMainWindowModel::sortingOrder() const {
    // One stored number carries two choices: the bits under SORT_ORDER_MASK are the order, and the
    // remaining bits are what sortBy() returns.
    return CProgramConfig::number(SETTING_SORT_BY) & SORT_ORDER_MASK;
}

int CMainWindowModel::sortBy() const {
    return CProgramConfig::number(SETTING_SORT_BY) & ~SORT_ORDER_MASK;
}

// Takes both parts already combined in one number, as the two readers above split it again.
void CMainWindowModel::saveSorting(int sorting) {
    writeSettings([sorting](QSettings& settings) { settings.setValue(CProgramConfig::key(SETTING_SORT_BY), sorting); });
}

QRect CMainWindowModel::windowGeometry() const {
    // A stored value that cannot be converted to a rectangle comes back as a null QRect.
    return CProgramConfig::value(SETTING_WINDOW_GEOMETRY).toRect();
}

void CMainWindowModel::saveWindowGeometry(QRect const& geometry) {
    writeSettings(
        [geometry](QSettings& settings) { settings.setValue(CProgramConfig::key(SETTING_WINDOW_GEOMETRY), geometry); });
}

int CMainWindowModel::windowState() const {
    return CProgramConfig::number(SETTING_WINDOW_STATE);
}

void CMainWindowModel::saveWindowState(QFlags<Qt::WindowState> state) {
    writeSettings([state](QSettings& settings) {
        // Stored as a plain integer, which windowState() reads back as a number.
        settings.setValue(CProgramConfig::key(SETTING_WINDOW_STATE), static_cast<int>(state));
    });
}

bool CMainWindowModel::backgroundEnabled() const {
    return CProgramConfig::flag(SETTING_USE_THEME);
}

void CMainWindowModel::saveCheckedGroup() {
    if (!m_window || !m_window->normalView()) return;
    QStringList keys;
    const QList<CAddonRowView*> rows = m_window->normalView()->items();
    for (CAddonRowView* row : rows)
        if (row && row->checked(0)) keys << checkedKey(row->mappingGuid());
    // With nothing checked the file is not touched. This method only adds keys: a row unchecked
    // since the last save stays stored until setItemUnchecked() or removeCheckedGroup() removes
    // it.
    if (keys.isEmpty()) return;
    writeSettings([&keys](QSettings& settings) {
        for (QString const& key : qAsConst(keys)) settings.setValue(key, true);
    });
}

void CMainWindowModel::removeCheckedGroup() {
    // QSettings::remove() on a group name also removes the keys below it, so one call clears the
    // stored checks.
    writeSettings([](QSettings& settings) { settings.remove(CProgramConfig::checkedRowsGroup()); });
}

bool CMainWindowModel::isItemChecked(QUuid const& mappingGuid) const {
    CV_LOG_CODE(LEVEL_TRACE, 0, QStringLiteral("Try to get checked info."));
    CV_LOG_CODE(LEVEL_TRACE, 0, QStringLiteral("Check if remember sorting."));
    // The checks count only while sorting is remembered; otherwise a stored key is ignored, not
    // deleted.
    if (!isRemeberSorting()) {
        CV_LOG_CODE(LEVEL_TRACE, 0, QStringLiteral("Result is: false"));
        return false;
    }
    CV_LOG_CODE(LEVEL_TRACE, 0, QStringLiteral("Remember Sorting... Getting checked info"));
    const bool checked = CProgramConfig::getConfigSettings(checkedKey(mappingGuid)).toBool();
    CV_LOG_CODE(LEVEL_TRACE, 0, QStringLiteral("Result is: %0").arg(checked ? 1 : 0));
    return checked;
}

void CMainWindowModel::setItemUnchecked(QUuid const& mappingGuid) {
    writeSettings([&mappingGuid](QSettings& settings) { settings.remove(checkedKey(mappingGuid)); });
}

int CMainWindowModel::randInt(int low, int high) {
    if (high <= low) return low;
    // Both ends are included, and the 64-bit difference cannot overflow for distant bounds. For
    // low = 3 and high = 7 the span is 5.
    const quint64 span = quint64(qint64(high) - qint64(low)) + 1;
    // The whole int range is the one span that does not fit 32 bits.
    if (span > std::numeric_limits<quint32>::max()) return static_cast<int>(QRandomGenerator::global()->generate());
    // bounded() excludes its argument, so a span of 5 gives 0 to 4, and with low = 3 the result is
    // 3 to 7.
    return static_cast<int>(qint64(low) + QRandomGenerator::global()->bounded(static_cast<quint32>(span)));
}
