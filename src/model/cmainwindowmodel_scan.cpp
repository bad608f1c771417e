#include <QSettings>
#include <QThread>

#include "dataindex/caddonsearcher.h"
#include "dataindex/cdataindex.h"
#include "foundation/cioutils.h"
#include "foundation/clogger.h"
#include "foundation/cprogramconfig.h"
#include "model/cmainwindowmodel.h"

void CMainWindowModel::onScanAddonClicked(bool clicked) {
    Q_UNUSED(clicked);
    // One scan at a time: the searcher reads the supported catalogue from its thread.
    if (m_scanRunning || m_scanWaitsForRun) {
        CV_LOG(LEVEL_TRACE, QStringLiteral("A scan is under way; the click is ignored"));
        return;
    }

    if (CProgramConfig::flag(SETTING_ASK_XPLANE_PATH)) {
        // The settings file holds the session token: private before and after the write.
        CIOUtils::Path::secureSettingsFile();
        {
            QSettings settings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat);
            settings.setValue(CProgramConfig::key(SETTING_ASK_XPLANE_PATH), false);
        }
        CIOUtils::Path::secureSettingsFile();
    }

    const bool changed = m_window && m_window->mappingChanged();
    CV_LOG(LEVEL_TRACE, QStringLiteral("Scan addon button clicked"));
    if (changed) {
        CV_LOG(LEVEL_TRACE, QStringLiteral("Mapping changed, begin notification"));
        const EScanSaveAnswer answer = m_window->askSaveBeforeScan(
            tr("Scan for addons"),
            tr("Your current edits have to be saved before the program scans your hard drive for addons.") +
                QStringLiteral("\r\n") + tr("Would you like to save the edits and proceed scanning?"));
        if (answer == SCAN_SAVE_ABORT) return;
        // The scan's end refills the list from the catalogue: edits that could not be
        // saved would be lost there. The save has told why.
        if (answer == SCAN_SAVE_AND_PROCEED && !saveMapping()) return;
    }

    // A running run (the save's read-back among them) replaces both catalogues at its
    // end: the scan starts after it.
    if (CDataIndex::instance()->isRunning()) {
        CV_LOG(LEVEL_TRACE, QStringLiteral("Scan waits for the data index"));
        watchDataIndexRuns();
        m_scanWaitsForRun = true;
        return;
    }
    startScan();
}

void CMainWindowModel::startScan() {
    m_scanRunning = true;
    registerDataIndexMetaTypes();  // "IndexInfo*" travels queued
    auto* thread = new QThread;
    auto* searcher = new CAddonSearcher;
    connect(searcher, &CAddonSearcher::searchStarted, this, &CMainWindowModel::onSearchStarted, Qt::QueuedConnection);
    connect(searcher, &CAddonSearcher::addonFound, this, &CMainWindowModel::onAddonFound, Qt::QueuedConnection);
    connect(searcher, &CAddonSearcher::searchCompleted, this, &CMainWindowModel::onSearchFinished,
            Qt::QueuedConnection);
    connect(thread, &QThread::started, searcher, &CAddonSearcher::search);
    connect(thread, &QThread::finished, searcher, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    connect(searcher, &CAddonSearcher::searchCompleted, thread, &QThread::quit);
    searcher->moveToThread(thread);

    if (m_window) m_window->displayWaitingWidget();
    CV_LOG(LEVEL_TRACE, QStringLiteral("Begin scanning"));
    thread->start(QThread::InheritPriority);
}

void CMainWindowModel::onSearchStarted(QString addonName, QString simulator) {
    if (m_window) m_window->displayWaitingMessage(tr("Searching for %0, (%1).").arg(addonName, simulator));
}

void CMainWindowModel::onAddonFound(IndexInfo* addon, int path) {
    if (!addon) return;
    CV_LOG(LEVEL_TRACE, QStringLiteral("Addon %0 [%1] for simulator %2 found")
                            .arg(addon->name, addon->guid.toString(), QString::number(path)));
    // The catalogue takes the record over (and drops a folder it already has).
    CDataIndex::instance()->addInstalledAddons(addon);
    m_userMappingEdits = true;
}

void CMainWindowModel::onSearchFinished() {
    CV_LOG(LEVEL_TRACE, QStringLiteral("Search finished"));
    // Every row unsaved: the finds are the user's to keep or to discard.
    addMappedAddons(false);
    const int found =
        m_window && m_window->normalView() ? m_window->normalView()->getAutomaticallyMappedAddonCount() : 0;
    if (m_window) {
        m_window->switchView(DISPLAY_MODE_ADDON_MAPPING);
        m_window->addMessage(LEVEL_NOTICE, tr("Scan completed - %0 addons detected.").arg(found));
        m_window->sortItem(false);
        m_window->hideWaitingWidget();
    }
    m_scanRunning = false;
    // The window saves here when the scan was its own offer.
    if (m_window) m_window->autoSwitch();
    checkRunGate();
}

bool CMainWindowModel::isScanRunning() const {
    return m_scanRunning;
}
