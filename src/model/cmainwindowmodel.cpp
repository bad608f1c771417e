#include "model/cmainwindowmodel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTimer>

#include "commands/cprogramcommandqueue.h"
#include "dataindex/cdataindex.h"
#include "foundation/cioutils.h"
#include "foundation/clogger.h"
#include "foundation/cnetworkstatus.h"
#include "foundation/cstringutils.h"
#include "session/cdatacycle.h"
#include "session/cinitializer.h"
#include "session/cuser.h"

bool CMainWindowModel::s_passiveStart = false;

namespace {

const int kNetworkCheckInterval = 10000;
const int kKeptLogFiles = 5;

int reasonBit(int reason) {
    return 1 << reason;
}

// Runs that replace the list at the user's request (and the first run): they go as
// soon as no task, scan or other run is in the way.
const int kListReplacingRuns =
    (1 << RUN_FOR_STARTUP) | (1 << RUN_FOR_SAVE) | (1 << RUN_FOR_REVERT) | (1 << RUN_FOR_IMPORT);

// A start-up step numbered like the session restore (RESTUser) that has no name of
// its own: it leads to the login page as the restore does.
const int kUnnamedSessionStep = 2;

QString rowKey(QUuid const& addonGuid, QUuid const& mappingGuid) {
    return CStringUtils::guidToString(addonGuid) + QLatin1Char('/') + CStringUtils::guidToString(mappingGuid);
}

}  // namespace

CMainWindowModel::CMainWindowModel(QObject* parent)
    : QObject(parent), m_view(parent), m_window(dynamic_cast<CMainWindowView*>(parent)) {
    registerModelMetaTypes();
    // A passive model (window tests) starts nothing that would reach the network,
    // the queue or the window behind the test's back.
    if (!s_passiveStart) initialize(parent);
    clearLog();
}

CMainWindowModel::~CMainWindowModel() {
    CV_LOG(LEVEL_TRACE, QStringLiteral("Try to destroy window model"));
    if (m_mappingSnapshot) {
        qDeleteAll(*m_mappingSnapshot);
        delete m_mappingSnapshot;
        m_mappingSnapshot = nullptr;
    }
}

void CMainWindowModel::setPassiveStart(bool passive) {
    s_passiveStart = passive;
}

bool CMainWindowModel::passiveStart() {
    return s_passiveStart;
}

void CMainWindowModel::setView(CMainWindowView* view) {
    m_window = view;
    m_view = view ? dynamic_cast<QObject*>(view) : nullptr;
}

CMainWindowView* CMainWindowModel::windowView() const {
    return m_window;
}

QObject* CMainWindowModel::view() const {
    return m_view;
}

// ---------------------------------------------------------------- start-up

void CMainWindowModel::initialize(QObject* parent) {
    Q_UNUSED(parent);  // already the view, set by the constructor
    m_askedForScanning = false;
    m_networkCheckTimer = new QTimer(this);
    m_networkCheckTimer->setInterval(kNetworkCheckInterval);
    m_networkCheckTimer->setSingleShot(false);
    CV_LOG(LEVEL_TRACE, QStringLiteral("Initializing window-model"));

    connect(CNetworkStatus::instance(), &CNetworkStatus::connectionChanged, this,
            &CMainWindowModel::onConnectionChanged, Qt::DirectConnection);
    connect(m_networkCheckTimer, &QTimer::timeout, this, &CMainWindowModel::onNetworkCheckTimeout,
            Qt::DirectConnection);
    CV_LOG(LEVEL_TRACE, QStringLiteral("Network check timer started..."));
    m_networkCheckTimer->start();

    m_dataIndexHooked = false;

    CInitializer* initializer = CInitializer::instance();
    connect(initializer, &CInitializer::error, this, &CMainWindowModel::onInitializerError, Qt::DirectConnection);
    connect(initializer, &CInitializer::passwordAuthCompleted, this, &CMainWindowModel::onPasswordAuthCompleted,
            Qt::DirectConnection);
    connect(initializer, &CInitializer::completed, this, &CMainWindowModel::onInitializerCompleted,
            Qt::DirectConnection);
    CV_LOG(LEVEL_TRACE, QStringLiteral("Try to invoke initializer"));
    initializer->initialize();

    CV_LOG(LEVEL_TRACE, QStringLiteral("Initializing command queue"));
    connect(CProgramCommandQueue::instance(), &CProgramCommandQueue::onUpdateRemovalItemFound, this,
            &CMainWindowModel::removeCommand);

    CV_LOG(LEVEL_TRACE, QStringLiteral("Try to update connection"));
    CNetworkStatus::instance()->checkConnectionStatus();
}

void CMainWindowModel::clearLog() {
    // The name only makes the call create the log folder; the folder is what we want.
    QString folder = CIOUtils::Path::defaultLogPath(QStringLiteral("log_file_name"));
    folder.replace(QStringLiteral("log_file_name"), QString());
    const QFileInfoList logs =
        QDir(folder).entryInfoList(QStringList{QStringLiteral("*.log")}, QDir::Files, QDir::Time);
    if (logs.size() <= kKeptLogFiles) return;
    for (int i = logs.size() - 1; i >= kKeptLogFiles; --i) {
        const QString path = logs.at(i).absoluteFilePath();
        CV_LOG(LEVEL_TRACE, QStringLiteral("Removing file: %0").arg(QDir::toNativeSeparators(path)));
        QFile::remove(path);  // one that cannot go stays, unreported
    }
}

void CMainWindowModel::onInitializerError(Exception ex) {
    CLogger::Log(ex);
    if (!m_window) return;
    m_window->displayWaitingWidget();
    if (ex.code == CUser::kUnusableAnswer) {
        // The server's answer was unusable: said as it is, on the login page.
        m_window->hideWaitingWidget();
        m_window->switchView(DISPLAY_MODE_LOGIN);
        displayLoginMessage(ex.level, ex.message);
        return;
    }
    if (ex.code == RESTLogin || ex.code == CUser::kPasswordRejected) {
        // A refused password comes at level 6; any other failed login (an answer without
        // a usable session, a session that could not be stored) carries its own text.
        if (ex.level >= LEVEL_ERROR)
            displayLoginMessage(ex.level, ex.message);
        else
            displayLoginMessage(LEVEL_WARNING, tr("Your username or password is incorrect."));
        m_window->hideWaitingWidget();
        return;
    }
    if (ex.failure.kind == RequestFailure::SessionRefused) {
        m_window->hideWaitingWidget();
        onSessionRefused();
        return;
    }
    m_window->hideWaitingWidget();
    switchViewAutomatically(DISPLAY_MODE_LOGIN);
    // Why a request failed, in the login's words; empty for a failure that is none.
    const QString cause = CUser::requestFailureText(ex.failure);
    // The same numbers come from the cycle fetch as Qt's ConnectionRefusedError and
    // RemoteHostClosedError: a server that turned the start away takes this road too.
    if (ex.code == RESTUser || ex.code == kUnnamedSessionStep) {
        // A first start without a stored session has nothing to say. A server that
        // cannot be reached, or fails, while no session holds says why: the user would
        // otherwise try a login that cannot work.
        if (ex.failure.failed() && CUser::instance()->userid() == -1) displayLoginMessage(LEVEL_ERROR, cause);
        return;
    }
    QString text = tr("An error occurred when attempting to login. Error code: %0.").arg(ex.code);
    if (ex.failure.failed()) text += QLatin1Char(' ') + cause;
    rememberLoginMessage(text);
    m_window->addMessage(LEVEL_CRITICAL, text);
}

void CMainWindowModel::onSessionRefused() {
    // Every request of the refused session fails alike (a Refresh, each queued
    // update): the user is told once, until a session holds again.
    if (m_sessionRefused) return;
    m_sessionRefused = true;
    // The stored session stays in the settings; only this run stops using it.
    CUser::instance()->forgetSession();
    if (!m_window) return;
    // Nobody is greeted any more: the banner keeps only the cycle.
    if (CycleInfo* cycle = CDataCycle::instance()->currentCycle()) m_window->setCurrentCycle(QString(), cycle->Cycle);
    m_window->hideWaitingWidget();
    switchViewAutomatically(DISPLAY_MODE_LOGIN);
    displayLoginMessage(LEVEL_ERROR, CUser::sessionRefusedText());
}

void CMainWindowModel::displayLoginMessage(int level, QString const& text) {
    rememberLoginMessage(text);
    displayMessage(level, text);
}

void CMainWindowModel::rememberLoginMessage(QString const& text) {
    if (!text.trimmed().isEmpty() && !m_loginMessages.contains(text)) m_loginMessages << text;
}

void CMainWindowModel::removeLoginMessages() {
    const QStringList texts = m_loginMessages;
    m_loginMessages.clear();
    if (!m_window) return;
    // The message list keeps a message for a while (longer while the overlay shows):
    // one about a failed or needed login must not stand beside the greeting of the
    // session that now holds.
    for (QString const& text : texts)
        if (m_window->hasErrorMessage(text)) m_window->removeMessage(text);
}

QString CMainWindowModel::sessionExpiredText() {
    return tr("Your session is expired. Please quit the program and login again.");
}

void CMainWindowModel::onPasswordAuthCompleted(QString token) {
    Q_UNUSED(token);
    if (!m_window) return;
    m_window->hideWaitingWidget();
    m_window->switchView(DISPLAY_MODE_AFTER_LOGIN);
}

void CMainWindowModel::onInitializerCompleted(bool ok) {
    CV_LOG(LEVEL_TRACE, QStringLiteral("Initializer reports completed. Completed flag=%0").arg(ok ? 1 : 0));
    if (ok) {
        m_sessionRefused = false;
        removeLoginMessages();
    }
    CV_LOG(LEVEL_TRACE, QStringLiteral("Try to supported item list"));
    if (CUser::instance()->userid() == -1) {
        CV_LOG(LEVEL_TRACE, QStringLiteral("Switch to login mode"));
        switchViewAutomatically(DISPLAY_MODE_LOGIN);
    } else {
        CV_LOG(LEVEL_TRACE, QStringLiteral("Switch to normal mode"));
        switchViewAutomatically(DISPLAY_MODE_ADDON_LIST);
    }
    CV_LOG(LEVEL_TRACE, QStringLiteral("Preparing to set user status to %0").arg(ok ? 1 : 0));
    setUserStatus(ok);
}

void CMainWindowModel::setUserStatus(bool ok) {
    if (!ok && CUser::instance()->userid() == -1 && m_window) m_window->hideWaitingWidget();
    CV_LOG(LEVEL_TRACE, QStringLiteral("User Status fetched"));
    CV_LOG(LEVEL_TRACE, QStringLiteral("Current data cycle status fetched"));
    if (CycleInfo* cycle = CDataCycle::instance()->currentCycle()) {
        if (m_window) m_window->setCurrentCycle(CUser::instance()->username(), cycle->Cycle);
        updateSupportedItemList();
    }
    // A run that has to wait (a reconnection while tasks or unsaved edits are in the
    // way) must not leave the overlay over the list the user has to work in; the run
    // shows its own waiting texts once it starts.
    if (isDataIndexRunPending() && m_window) m_window->hideWaitingWidget();
}

void CMainWindowModel::updateSupportedItemList() {
    if (CUser::instance()->userid() == -1) return;
    CV_LOG(LEVEL_TRACE, QStringLiteral("Try to update supported item list."));
    if (m_dataIndexHooked) return;
    CV_LOG(LEVEL_TRACE, QStringLiteral("connect begin search signal."));
    CV_LOG(LEVEL_TRACE, QStringLiteral("Connect end search signal."));
    m_dataIndexHooked = true;
    CDataIndex* index = CDataIndex::instance();
    connect(index, &CDataIndex::beginAddonSearch, this, &CMainWindowModel::onBeginAddonSearch, Qt::DirectConnection);
    connect(index, &CDataIndex::endAddonSearch, this, &CMainWindowModel::onEndAddonSearch, Qt::DirectConnection);
    connect(index, &CDataIndex::initializeDataIndex, this, &CMainWindowModel::onInitializeDataIndex,
            Qt::DirectConnection);
    connect(index, &CDataIndex::completed, this, &CMainWindowModel::onDataIndexCompleted, Qt::DirectConnection);
    connect(index, &CDataIndex::error, this, &CMainWindowModel::onDataIndexError, Qt::DirectConnection);
    connect(index, &CDataIndex::searchError, this, &CMainWindowModel::onDataIndexSearchError, Qt::DirectConnection);
    // The data index starts a run of its own when it is first used, while the window is
    // built. The start-up joins that run and fills the list from its end, rather than
    // building the list once for it and once more for a run of its own.
    if (index->isFullRunRunning()) {
        m_startupJoinedRun = true;
        watchDataIndexRuns();
        // Its first waiting text went out before anyone listened.
        onInitializeDataIndex();
        return;
    }
    requestDataIndexRun(RUN_FOR_STARTUP);
}

// ---------------------------------------------------------------- connectivity

void CMainWindowModel::onNetworkCheckTimeout() {
    CNetworkStatus::instance()->checkConnectionStatus();
}

void CMainWindowModel::onConnectionChanged(bool connected) {
    Q_UNUSED(connected);  // the probe has set the status before it tells
    const QString text = noConnectionText();
    if (!CNetworkStatus::instance()->isConnected()) {
        const bool wentOffline = !m_offline;
        m_offline = true;
        // The message list closes the message after a while; while the connection
        // stays away it comes back with every probe.
        if (m_window && !m_window->hasErrorMessage(text)) displayMessage(LEVEL_CRITICAL, tr("Error"), text);
        if (wentOffline) {
            CProgramCommandQueue::instance()->removeOngoingUpdates();
            if (m_window) m_window->setCycleStatusBannerVisible(false);
        }
        // Rows refilled in the meantime show statuses that cannot be checked now.
        greyRowsOffline();
        return;
    }
    if (!m_offline) return;
    m_offline = false;
    if (m_window) {
        if (m_window->hasErrorMessage(text)) m_window->removeErrorMessage(text);
        m_window->displayWaitingMessage(tr("Determining your account status..."));
    }
    CInitializer::instance()->initialize();
    // Before the data index is hooked, the sequencer's completion starts its first run.
    if (m_dataIndexHooked) requestDataIndexRun(RUN_FOR_RECONNECT);
    if (m_window) m_window->setCycleStatusBannerVisible(true);
}

void CMainWindowModel::greyRowsOffline() {
    if (!m_window || !m_window->normalView()) return;
    const QList<CAddonRowView*> rows = m_window->normalView()->items();
    for (CAddonRowView* row : rows) {
        if (!row || row->labelColor() == STATUS_NOT_UPDATED) continue;
        const int cycleAndRevision = row->cycleAndRevision();
        AddonInstallationInfo info;
        info.cycle = cycleAndRevision / 100;  // truncating: -101 gives -1 and -1
        info.revision = cycleAndRevision % 100;
        info.color = STATUS_NOT_UPDATED;
        info.latestCycle = 0;
        info.latestRevision = 0;
        info.backup = false;
        info.backupDate = QDateTime();
        info.installedPath = row->mappingPath();
        info.specified = row->mappedManually();
        info.failure = m_rowFailures.value(backupKey(row->simGuid(), row->mappingGuid())).cause;
        row->setAddonListInfo(info);
    }
}

void CMainWindowModel::switchViewAutomatically(int mode) {
    if (!m_window) return;
    // A question popped up from inside a network signal, over the page the user is
    // editing, would be worse than staying: the user goes on when ready.
    if (m_window->frontPageHasUnsavedEdits()) {
        CV_LOG(LEVEL_TRACE, QStringLiteral("Switch to view %0 left out: the page holds unsaved edits").arg(mode));
        return;
    }
    m_window->switchView(mode);
    // The page's switch takes the waiting overlay away; a data-index run under way
    // (the session answers before it, after a Refresh or a reconnection) replaces the
    // list at its end, and until then the overlay stays over the rows it replaces.
    if (m_dataIndexHooked && CDataIndex::instance()->isRunning()) m_window->displayWaitingWidget();
}

bool CMainWindowModel::isOffline() const {
    return m_offline;
}

QString CMainWindowModel::noConnectionText() {
    return tr("No active Internet connection detected. Would you like to <a href=\"#\">retry</a> now?");
}

// ---------------------------------------------------------------- data index

void CMainWindowModel::onInitializeDataIndex() {
    if (m_window) m_window->displayWaitingMessage(tr("Updating your data index..."));
}

void CMainWindowModel::onBeginAddonSearch() {
    CV_LOG(LEVEL_TRACE, QStringLiteral("Begin search signal received."));
    if (m_window) m_window->displayWaitingMessage(tr("Gathering detailed information for your mapped addons..."));
}

void CMainWindowModel::onDataIndexCompleted(bool succeed) {
    CV_LOG(LEVEL_TRACE, QStringLiteral("Data index update completed. status is %0").arg(succeed ? 1 : 0));
    addMappedAddons(true);
    // The list now shows the catalogue, saved: nothing of the user's is pending.
    m_rowsFilledAfterError.clear();
    m_userMappingEdits = false;
    CV_LOG(LEVEL_TRACE, QStringLiteral("Removing waiting screen."));
    if (m_window) m_window->hideWaitingWidget();
    CV_LOG(LEVEL_TRACE, QStringLiteral("Sorting item...."));
    if (m_window) m_window->sortItemByDefault();
    if (CDataIndex::instance()->usesStoredIndex()) {
        // One level for the notice whatever its words: a minor warning, as a failed
        // request without a stored catalogue gets. Screen readers hear it as it shows;
        // the data index writes its own line on the failure to the log file.
        const QString why = CDataIndex::instance()->refreshFailure();
        displayMessage(
            LEVEL_MINOR_WARNING,
            why.isEmpty() ? tr("The add-on catalogue could not be refreshed; the stored one is used.") : why);
    }
}

void CMainWindowModel::onDataIndexError(int webServiceId, int errorNumber, QString message) {
    displayMessage(LEVEL_MINOR_WARNING, QString(), message);
    CV_LOG(LEVEL_TRACE, QStringLiteral("Data index initialization is an error. See line below:"));
    CLogger::Log(webServiceId, errorNumber, QString::fromLatin1(__func__), QStringLiteral(__FILE__), __LINE__, message);
    addMappedAddons(false);
    recordRowsFilledAfterError();
    CV_LOG(LEVEL_TRACE, QStringLiteral("Removing waiting screen."));
    if (m_window) m_window->hideWaitingWidget();
    CV_LOG(LEVEL_TRACE, QStringLiteral("Sorting item...."));
    if (m_window) m_window->sortItemByDefault();
}

void CMainWindowModel::onDataIndexSearchError(Exception ex) {
    CLogger::Log(ex);
    if (m_window) m_window->hideWaitingWidget();
    displayMessage(ex.level, ex.message);
}

void CMainWindowModel::onEndAddonSearch() {
    CV_LOG(LEVEL_TRACE, QStringLiteral("End search signal received."));
    if (!m_askedForScanning) {
        m_askedForScanning = true;
        if (m_window) m_window->checkForScannignAddons();
    }
    if (m_window) m_window->hideWaitingWidget();
}

void CMainWindowModel::watchDataIndexRuns() {
    if (m_runEndedConnection) return;
    m_runEndedConnection = connect(CDataIndex::instance(), &CDataIndex::runEnded, this,
                                   &CMainWindowModel::onDataIndexRunEnded, Qt::DirectConnection);
}

void CMainWindowModel::onDataIndexRunEnded() {
    if (m_snapshotWaitsForRun) {
        m_snapshotWaitsForRun = false;
        createAddonSnapshot();
    }
    if (m_scanWaitsForRun) {
        m_scanWaitsForRun = false;
        startScan();
    }
    if (m_startupJoinedRun) {
        m_startupJoinedRun = false;
        // The joined run ended before it read the catalogues: the start-up's own run
        // goes ahead.
        if (!CDataIndex::instance()->runReadMapping()) m_pendingRunReasons |= reasonBit(RUN_FOR_STARTUP);
    }
    checkRunGate();
}

// ---------------------------------------------------------------- run gate

void CMainWindowModel::requestDataIndexRun(EDataIndexRunReason reason) {
    // The gate may have to wait for a running run; its end must reach us.
    watchDataIndexRuns();
    m_pendingRunReasons |= reasonBit(reason);
    checkRunGate();
}

void CMainWindowModel::checkRunGate() {
    if (m_pendingRunReasons == 0) return;
    if (runGateBlocks(m_pendingRunReasons)) return;
    const int reasons = m_pendingRunReasons;
    m_pendingRunReasons = 0;
    startDataIndexRun(reasons);
}

bool CMainWindowModel::isDataIndexRunPending() const {
    return m_pendingRunReasons != 0;
}

bool CMainWindowModel::runGateBlocks(int reasons) const {
    // Tasks read and write the installed catalogue from their threads, and a scan
    // merges into it: a run must not replace it under them.
    CProgramCommandQueue* queue = CProgramCommandQueue::instance();
    if (queue->taskRunning() || !queue->commandQueueEmpty()) return true;
    if (m_scanRunning) return true;
    // A run asked for now would be queued inside the data index, where nothing would
    // hold it back from starting during a scan begun at this run's end.
    if (CDataIndex::instance()->isRunning()) return true;
    // Only runs that nobody asked to replace the list wait for the user's edits.
    if ((reasons & kListReplacingRuns) == 0 && hasUnsavedUserEdits()) return true;
    return false;
}

bool CMainWindowModel::hasUnsavedUserEdits() const {
    if (!m_window) return false;
    CNormalListView* list = m_window->normalView();
    if (!list || !list->isChanged()) return false;
    if (m_userMappingEdits) return true;

    QSet<QString> present;
    bool unsavedRows = false;
    const QList<CAddonRowView*> rows = list->items();
    for (CAddonRowView* row : rows) {
        if (!row) continue;
        const QString key = rowKey(row->simGuid(), row->mappingGuid());
        present.insert(key);
        if (row->saved()) continue;
        unsavedRows = true;
        // A row still as the failed request left it is not the user's.
        const auto filled = m_rowsFilledAfterError.constFind(key);
        if (filled == m_rowsFilledAfterError.constEnd() || filled.value() != row->mappingPath()) return true;
    }
    // A refilled row that is gone was removed by the user.
    for (auto it = m_rowsFilledAfterError.constBegin(); it != m_rowsFilledAfterError.constEnd(); ++it)
        if (!present.contains(it.key())) return true;
    // Changed without an unsaved row: the list's own mark, set by a removal.
    return !unsavedRows;
}

void CMainWindowModel::recordRowsFilledAfterError() {
    m_rowsFilledAfterError.clear();
    if (!m_window || !m_window->normalView()) return;
    const QList<CAddonRowView*> rows = m_window->normalView()->items();
    for (CAddonRowView* row : rows)
        if (row) m_rowsFilledAfterError.insert(rowKey(row->simGuid(), row->mappingGuid()), row->mappingPath());
}

void CMainWindowModel::startDataIndexRun(int reasons) {
    CDataIndex* index = CDataIndex::instance();
    // An import changes only the mapping; any other reason needs the whole chain.
    if (reasons == reasonBit(RUN_FOR_IMPORT))
        index->updateInstalledAddons();
    else
        index->initialize();
}

// ---------------------------------------------------------------- messages

void CMainWindowModel::displayMessage(int level, QString const& title, QString const& text) {
    if (text.isEmpty()) return;
    CLogger::Log(level, QString::fromLatin1(__func__), QStringLiteral(__FILE__), __LINE__,
                 QStringLiteral("Display message: [title] %0 [content] %1").arg(title, text));
    if (m_window) m_window->addMessage(level, QStringLiteral("<b>%0</b>: %1").arg(title, text));
}

void CMainWindowModel::displayMessage(int level, QString const& text) {
    CLogger::Log(level, QString::fromLatin1(__func__), QStringLiteral(__FILE__), __LINE__,
                 QStringLiteral("Display message: %0").arg(text));
    if (m_window) m_window->addMessage(level, text);
}

void CMainWindowModel::removeMessage(QString const& text) {
    if (m_window) m_window->removeMessage(text);
}
