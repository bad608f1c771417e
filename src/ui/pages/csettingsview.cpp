#include "ui/pages/csettingsview.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QStringList>
#include <QToolButton>
#include <memory>

#include "dataindex/cdataindex.h"
#include "foundation/cioutils.h"
#include "foundation/cnetworkstatus.h"
#include "foundation/cprogramconfig.h"
#include "foundation/cstringutils.h"
#include "session/cuser.h"
#include "ui/widgets/viewstylesheets.h"

namespace {

// The rows setUserLoggedIn hides for a user who is not logged in.
const int kLoggedInRows = 33;

// Notification intervals by slider value.
QString notificationInterval(int value) {
    switch (value) {
        case 0:
            return CSettingsView::tr("every hour");
        case 1:
            return CSettingsView::tr("every 2 hours");
        case 2:
            return CSettingsView::tr("every 6 hours");
        case 3:
            return CSettingsView::tr("every 12 hours");
        case 4:
            return CSettingsView::tr("every day");
        case 5:
            return CSettingsView::tr("every 2 days");
        case 6:
            return CSettingsView::tr("every 7 days");
        case 7:
            return CSettingsView::tr("every 14 days");
        case 8:
            return CSettingsView::tr("every month");
        default:
            return QString();
    }
}

// A stored number as a control of that range shows it: beyond the range it is the
// nearest end, not a number at all the default. The form then equals the file.
int shownNumber(QVariant const& stored, int fallback, int minimum, int maximum) {
    bool ok = false;
    const int value = stored.toString().trimmed().toInt(&ok);
    return ok ? qBound(minimum, value, maximum) : fallback;
}

}  // namespace

CSettingsView::CSettingsView(QWidget* parent) : QScrollArea(parent) {
    initializeStyles();
}

CSettingsView::~CSettingsView() {
    delete m_snapshot;
}

CSettingsViewPage* CSettingsView::page() const {
    return m_page;
}

void CSettingsView::initializeStyles() {
    m_page = new CSettingsViewPage(this);
    m_page->setObjectName(QStringLiteral("settingsViewPage"));
    setUpScrolledView(this, m_page);
    // A click takes the focus into the view itself: screen readers then hear its name.
    setAccessibleName(tr("Settings"));
    m_snapshot = readSnapshot();
    readSettings();
}

// ---------------------------------------------------------------- the file

CSettingsViewPage::SettingSnapshot* CSettingsView::readSnapshot() {
    auto* snapshot = new CSettingsViewPage::SettingSnapshot;
    int sorting = -1;
    {
        QSettings settings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat);
        auto value = [&settings](ESettingKey key) { return CProgramConfig::value(settings, key); };
        auto text = [&settings](ESettingKey key, QString const& fallback) {
            return CProgramConfig::value(settings, key, fallback).toString();
        };
        // A number the page cannot show (absent, not a number) shows the default.
        auto shown = [&settings](ESettingKey key, int minimum, int maximum) {
            return shownNumber(CProgramConfig::value(settings, key, QVariant()),
                               CProgramConfig::defaultValue(key).toInt(), minimum, maximum);
        };
        snapshot->autoBackup = value(SETTING_AUTO_BACKUP).toBool();
        snapshot->removeOldBackup = value(SETTING_REMOVE_OLD_BACKUP).toBool();
        snapshot->backupPath = QDir::toNativeSeparators(
            CIOUtils::Path::inDataFolder(text(SETTING_BACKUP_PATH, CIOUtils::Path::defaultBackupDirectory())));
        snapshot->autoStart = value(SETTING_AUTO_START).toBool();
        // Shown as the model reads it: a missing key is off, so the box never claims a
        // sorting is remembered while the list is sorted by name after every refill.
        snapshot->rememberSorting = value(SETTING_REMEMBER_SORTING).toBool();
        snapshot->updateInterval = value(SETTING_UPDATE_INTERVAL).toInt();
        snapshot->serverAddress = value(SETTING_SERVER_ADDRESS).toString();
        snapshot->enableProxy = value(SETTING_PROXY_ENABLED).toBool();
        snapshot->proxyAddress = value(SETTING_PROXY_ADDRESS).toString();
        QSpinBox const* port = m_page->proxyPortSpinBox;
        snapshot->proxyPort = shown(SETTING_PROXY_PORT, port->minimum(), port->maximum());
        snapshot->proxyUseAuth = value(SETTING_PROXY_USE_AUTH).toBool();
        snapshot->useTheme = value(SETTING_USE_THEME).toBool();
        snapshot->proxyUsername = value(SETTING_PROXY_USERNAME).toString();
        // Empty when it is not there or does not decrypt.
        snapshot->proxyPassword = CStringUtils::decrypt(value(SETTING_PROXY_PASSWORD).toString(), QString());
        snapshot->proxyDomain = value(SETTING_PROXY_DOMAIN).toString();
        snapshot->disabledSimulators = value(SETTING_DISABLED_SIMULATORS).toInt();
        QSlider const* chunks = m_page->chunkSizeSlider;
        snapshot->chunkSize = shown(SETTING_CHUNK_SIZE, chunks->minimum(), chunks->maximum());
        snapshot->region = text(SETTING_SERVER_REGION, CUser::instance()->region);
        if (snapshot->region.isEmpty()) snapshot->region = CUser::instance()->region;
        if (snapshot->rememberSorting) sorting = value(SETTING_SORT_BY).toInt();
    }
    if (sorting != -1) emit requestSorting(sorting);
    return snapshot;
}

void CSettingsView::updateSnapshot() {
    delete m_snapshot;
    m_snapshot = readSnapshot();
}

// ---------------------------------------------------------------- the form

void CSettingsView::readSettings() {
    if (!m_page || !m_snapshot) return;
    CSettingsViewPage* p = m_page;
    CSettingsViewPage::SettingSnapshot const& s = *m_snapshot;
    CUser* user = CUser::instance();
    p->accountNameLabel->setText(tr("Welcome %0.").arg(user->username()));

    p->autoBackupCheckbox->setChecked(s.autoBackup);
    p->removeOldBackupCheckbox->setChecked(s.removeOldBackup);
    p->backupPathEdit->setText(s.backupPath);
    p->rememberSortingCheckbox->setChecked(s.rememberSorting);
    p->notificationSlider->setValue(s.updateInterval);
    p->serverUrlCombo->setCurrentText(s.serverAddress);
    // The two proxy boxes' handlers enable and disable the proxy fields to match.
    p->proxyCheckbox->setChecked(s.enableProxy);
    p->proxyUrlEdit->setText(s.proxyAddress);
    p->proxyPortSpinBox->setValue(s.proxyPort);
    p->proxyAuthCheckbox->setChecked(s.proxyUseAuth);
    p->themeCheckbox->setChecked(s.useTheme);
    p->proxyUsernameEdit->setText(s.proxyUsername);
    p->proxyPasswordEdit->setText(s.proxyPassword);
    p->proxyDomainEdit->setText(s.proxyDomain);
    p->chunkSizeSlider->setValue(s.chunkSize);

    for (CSettingsViewPage::SimulatorControls const& simulator : p->simulatorControls()) {
        simulator.pathEdit->setText(CIOUtils::Path::simulatorDefaultPath(simulator.simulator, true));
        // From code: the box's click handler does not run.
        if (simulator.autoSearch) simulator.autoSearch->setChecked(!(s.disabledSimulators & simulator.simulator));
    }

    CDataIndex* index = CDataIndex::instance();
    const QString revision = index->fileRevision();
    if (!revision.trimmed().isEmpty())
        p->dataRevisionLabel->setText(tr("Current data revision: \n%0 (%1).").arg(revision, index->fileGuid()));

    // Regions by name; an item carries the code of the first region (by code) of its name.
    QComboBox* regions = p->regionCombo;
    regions->clear();
    const QString wanted = s.region.trimmed().isEmpty() ? user->region : s.region;
    QMap<QString, DownloadServer*> const& servers = CNetworkStatus::instance()->servers;
    DownloadServer const* selected = servers.value(wanted, nullptr);
    QStringList names;
    for (DownloadServer const* server : servers)
        if (server) names << server->regionName;
    names.sort(Qt::CaseSensitive);
    for (QString const& name : qAsConst(names)) {
        QString code;
        for (DownloadServer const* server : servers) {
            if (server && server->regionName == name) {
                code = server->regionCode;
                break;
            }
        }
        regions->addItem(name, code);
    }
    if (selected) {
        regions->setCurrentIndex(regions->findText(selected->regionName, Qt::MatchExactly | Qt::MatchCaseSensitive));
    } else if (!servers.isEmpty() && servers.first()) {
        regions->setCurrentIndex(
            regions->findText(servers.first()->regionName, Qt::MatchExactly | Qt::MatchCaseSensitive));
    }
}

CSettingsViewPage::SettingSnapshot* CSettingsView::createSnapshot() {
    auto* snapshot = new CSettingsViewPage::SettingSnapshot;
    CSettingsViewPage* p = m_page;
    snapshot->autoBackup = p->autoBackupCheckbox->isChecked();
    snapshot->removeOldBackup = p->removeOldBackupCheckbox->isChecked();
    snapshot->backupPath = p->backupPathEdit->text();
    snapshot->rememberSorting = p->rememberSortingCheckbox->isChecked();
    snapshot->serverAddress = p->serverUrlCombo->currentText();
    snapshot->enableProxy = p->proxyCheckbox->isChecked();
    snapshot->proxyAddress = p->proxyUrlEdit->text();
    snapshot->proxyPort = p->proxyPortSpinBox->value();
    snapshot->proxyUseAuth = p->proxyAuthCheckbox->isChecked();
    snapshot->useTheme = p->themeCheckbox->isChecked();
    snapshot->proxyUsername = p->proxyUsernameEdit->text();
    snapshot->proxyPassword = p->proxyPasswordEdit->text();
    snapshot->proxyDomain = p->proxyDomainEdit->text();
    snapshot->chunkSize = p->chunkSizeSlider->value();
    snapshot->region = p->regionCombo->currentData().toString();
    if (snapshot->region.isEmpty()) snapshot->region = CUser::instance()->region;
    for (CSettingsViewPage::SimulatorControls const& simulator : p->simulatorControls())
        if (simulator.autoSearch && !simulator.autoSearch->isChecked())
            snapshot->disabledSimulators |= simulator.simulator;
    // Not on the form, never compared and never written: the stored values.
    snapshot->autoStart = m_snapshot ? m_snapshot->autoStart : true;
    snapshot->updateInterval = m_snapshot ? m_snapshot->updateInterval : 1;
    return snapshot;
}

bool CSettingsView::changed() {
    return changed(createSnapshot());
}

bool CSettingsView::changed(CSettingsViewPage::SettingSnapshot* snapshot) {
    CSettingsViewPage::SettingSnapshot* stored = readSnapshot();
    bool differ = !snapshot || !(*stored == *snapshot);
    // Folders differ in more than letter case and surrounding spaces.
    for (CSettingsViewPage::SimulatorControls const& simulator : m_page->simulatorControls()) {
        const QString typed = simulator.pathEdit->text().trimmed().toLower();
        if (QString::compare(typed, CIOUtils::Path::simulatorDefaultPath(simulator.simulator, true),
                             Qt::CaseInsensitive) != 0)
            differ = true;
    }
    delete stored;
    delete snapshot;
    return differ;
}

// ---------------------------------------------------------------- saving

bool CSettingsView::saveSettings(CSettingsViewPage::SettingSnapshot* snapshot) {
    if (!snapshot) return false;
    std::unique_ptr<CSettingsViewPage::SettingSnapshot> owned(snapshot);
    // A relative folder would lie wherever the program happened to be started.
    if (!snapshot->backupPath.trimmed().isEmpty() && QDir::isRelativePath(snapshot->backupPath)) {
        m_page->backupPathEdit->setFocus();
        emit settingSaveFailed(tr("The backup folder must be a full path."));
        return false;
    }
    // A folder that cannot be made is not stored; the window says so. A blank text
    // names no folder (and is not stored either).
    m_unsavedBackupFolder.clear();
    if (snapshot->backupPath.trimmed().isEmpty()) {
        snapshot->backupPath.clear();
    } else if (!QDir().mkpath(snapshot->backupPath)) {
        m_unsavedBackupFolder = snapshot->backupPath;
        snapshot->backupPath.clear();
    }

    QList<QPair<QString, QVariant>> values{
        {CProgramConfig::key(SETTING_AUTO_BACKUP), snapshot->autoBackup},
        {CProgramConfig::key(SETTING_REMOVE_OLD_BACKUP), snapshot->removeOldBackup},
        {CProgramConfig::key(SETTING_REMEMBER_SORTING), snapshot->rememberSorting},
        {CProgramConfig::key(SETTING_SERVER_ADDRESS), snapshot->serverAddress},
        {CProgramConfig::key(SETTING_PROXY_ENABLED), snapshot->enableProxy},
        {CProgramConfig::key(SETTING_PROXY_ADDRESS), snapshot->proxyAddress},
        {CProgramConfig::key(SETTING_PROXY_PORT), snapshot->proxyPort},
        {CProgramConfig::key(SETTING_PROXY_USE_AUTH), snapshot->proxyUseAuth},
        {CProgramConfig::key(SETTING_PROXY_USERNAME), snapshot->proxyUsername},
        // The string cipher under its default key; an empty password stays empty.
        {CProgramConfig::key(SETTING_PROXY_PASSWORD), CStringUtils::encrypt(snapshot->proxyPassword, QString())},
        {CProgramConfig::key(SETTING_PROXY_DOMAIN), snapshot->proxyDomain},
        {CProgramConfig::key(SETTING_USE_THEME), snapshot->useTheme},
        {CProgramConfig::key(SETTING_DISABLED_SIMULATORS), snapshot->disabledSimulators},
        {CProgramConfig::key(SETTING_CHUNK_SIZE), snapshot->chunkSize},
        {CProgramConfig::key(SETTING_SERVER_REGION), snapshot->region}};
    if (!snapshot->backupPath.isEmpty())
        values.append({CProgramConfig::key(SETTING_BACKUP_PATH), snapshot->backupPath});
    // The roots of the simulators whose folder edit names something that exists; an
    // emptied edit or a folder that is not there keeps the stored root.
    struct RootChange {
        int simulator;
        QString oldRoot;
        QString newRoot;
    };
    QList<RootChange> roots;
    for (CSettingsViewPage::SimulatorControls const& simulator : m_page->simulatorControls()) {
        const QString newRoot = simulator.pathEdit->text();
        if (newRoot.isEmpty() || !QFileInfo::exists(newRoot)) continue;
        roots.append({simulator.simulator, CIOUtils::Path::simulatorDefaultPath(simulator.simulator, true), newRoot});
        values.append({CIOUtils::Path::simulatorConfigKey(simulator.simulator), newRoot});
    }
    if (!CIOUtils::Path::writeSettings(values)) {
        emit settingSaveFailed(tr("Your settings could not be saved: %0 cannot be written.")
                                   .arg(QDir::toNativeSeparators(CIOUtils::Path::defaultConfigPath())));
        return false;
    }
    // The installed mappings follow their simulator's new root once it is stored.
    for (RootChange const& root : qAsConst(roots))
        CDataIndex::instance()->updateSimulatorPath(root.simulator, root.oldRoot, root.newRoot);

    // The stored snapshot keeps the plain password: the form is filled from it, and a
    // cipher text there would be encrypted again by the next save.
    delete m_snapshot;
    m_snapshot = owned.release();
    CUser::instance()->region = m_snapshot->region;
    emit settingSaved();
    return true;
}

QString CSettingsView::unsavedBackupFolder() const {
    return m_unsavedBackupFolder;
}

// ---------------------------------------------------------------- logged in or not

void CSettingsView::setUserLoggedIn(bool loggedIn) {
    if (!m_page) return;
    CSettingsViewPage* p = m_page;
    QList<QWidget*> rows = {
        p->accountHeader,           p->indentLabel,           p->accountNameLabel, p->unregisterButton,
        p->softwareHeader,          p->versionLabel,          p->aboutQtButton,    p->indexHeader,
        p->dataRevisionLabel,       p->redownloadIndexButton, p->backupHeader,     p->autoBackupCheckbox,
        p->removeOldBackupCheckbox, p->backupPathLabel,       p->backupPathEdit,   p->backupFolderButton,
        p->rememberSortingCheckbox, p->pathsHeader,           p->regionLabel,      p->regionCombo};
    for (CSettingsViewPage::SimulatorControls const& simulator : p->simulatorControls()) {
        rows << simulator.row;
        if (simulator.autoSearch) rows << simulator.autoSearch;
    }
    for (QWidget* widget : qAsConst(rows)) widget->setVisible(loggedIn);
    p->updateHeight(loggedIn ? 0 : kLoggedInRows);
}

// ---------------------------------------------------------------- slider texts

QString CSettingsView::notificationSliderText(int value) const {
    const QString interval = notificationInterval(value);
    if (interval.isEmpty()) return tr("Update notification is disabled.");
    return tr("You will receive a notification %0 if new update is available. <br /> The Cyclevane will start with "
              "your computer in order to <br />check for updates.")
        .arg(interval);
}

QString CSettingsView::downloadChunkSliderText(int value) const {
    const int kilobytes = value * 64 + 512;
    const QString size =
        kilobytes < 1024
            ? QStringLiteral("%0 KB").arg(kilobytes)
            : QStringLiteral("%0 MB (%1 KB)").arg(QString::number(kilobytes / 1024.0, 'f', 2)).arg(kilobytes);
    return tr("Chunk size is set to %0").arg(size);
}
