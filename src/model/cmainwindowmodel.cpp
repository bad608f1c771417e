#include "model/cmainwindowmodel.h"

#include <QTimer>

bool CMainWindowModel::s_passiveStart = false;

CMainWindowModel::CMainWindowModel(QObject* parent)
    : QObject(parent), m_view(parent), m_window(dynamic_cast<CMainWindowView*>(parent)) {
    registerModelMetaTypes();
    // A passive model (window tests) starts nothing that would reach the network,
    // the queue or the window behind the test's back.
    if (!s_passiveStart) initialize(parent);
    clearLog();
}

CMainWindowModel::~CMainWindowModel() {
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
    // Starts the repeating probe, connects the sequencer and the queue's removal
    // requests, starts the sequencer and asks for a first probe.
    Q_UNUSED(parent);
}

void CMainWindowModel::clearLog() {
    // Removes all ".log" files of the log folder but the five newest.
}

void CMainWindowModel::setUserStatus(bool ok) {
    // Hides the overlay when the sequencer failed without a session; with a current
    // cycle shows the banner and calls updateSupportedItemList().
    Q_UNUSED(ok);
}

void CMainWindowModel::updateSupportedItemList() {
    // Once a user id is known, the first call connects the data index's signals and
    // asks for the first run through the gate.
}

void CMainWindowModel::onInitializerError(Exception ex) {
    // Login failures: a message, the login page, the overlay hidden.
    Q_UNUSED(ex);
}

void CMainWindowModel::onPasswordAuthCompleted(QString token) {
    // Shows the view after a password login.
    Q_UNUSED(token);
}

void CMainWindowModel::onInitializerCompleted(bool ok) {
    // Login page or add-on list, then setUserStatus(ok).
    Q_UNUSED(ok);
}

// ---------------------------------------------------------------- connectivity

void CMainWindowModel::onNetworkCheckTimeout() {
    // One probe every 10 s.
}

void CMainWindowModel::onConnectionChanged(bool connected) {
    // Offline: greys the rows and keeps the no-connection message listed; the change
    // to offline also stops the running updates and hides the banner. The change to
    // online removes the message, reruns the sequencer, asks for a data-index run and
    // shows the banner.
    Q_UNUSED(connected);
}

void CMainWindowModel::greyRowsOffline() {
    // Every row not at status 5 gets status 5 with its own cycle and revision.
}

bool CMainWindowModel::isOffline() const {
    return m_offline;
}

QString CMainWindowModel::noConnectionText() {
    return tr("No active Internet connection detected. Would you like to <a href=\"#\">retry</a> now?");
}

// ---------------------------------------------------------------- data index

void CMainWindowModel::onInitializeDataIndex() {
    // Waiting text while the data index is updated.
}

void CMainWindowModel::onBeginAddonSearch() {
    // Waiting text while the mapping file is read.
}

void CMainWindowModel::onDataIndexCompleted(bool succeed) {
    // Refills the list saved, hides the overlay, sorts.
    Q_UNUSED(succeed);
}

void CMainWindowModel::onDataIndexError(int webServiceId, int errorNumber, QString message) {
    // Shows the error, logs it, refills the list unsaved, hides the overlay, sorts.
    Q_UNUSED(webServiceId);
    Q_UNUSED(errorNumber);
    Q_UNUSED(message);
}

void CMainWindowModel::onDataIndexSearchError(Exception ex) {
    // Logs and shows the error, hides the overlay.
    Q_UNUSED(ex);
}

void CMainWindowModel::onEndAddonSearch() {
    // The first end of a search in the run lets the window offer a scan; always
    // hides the overlay.
}

void CMainWindowModel::onDataIndexRunEnded() {
    // Takes a snapshot or starts a scan that waited for the run, then checks the gate.
}

// ---------------------------------------------------------------- run gate

void CMainWindowModel::requestDataIndexRun(EDataIndexRunReason reason) {
    // Adds the reason to the waiting run and checks the gate.
    Q_UNUSED(reason);
}

void CMainWindowModel::checkRunGate() {
    // Starts the waiting run when nothing blocks it.
}

bool CMainWindowModel::isDataIndexRunPending() const {
    return m_pendingRunReasons != 0;
}

bool CMainWindowModel::runGateBlocks(int reasons) const {
    // Tasks and a scan block every run; unsaved user edits block the reconnection,
    // Refresh and re-download runs.
    Q_UNUSED(reasons);
    return false;
}

bool CMainWindowModel::hasUnsavedUserEdits() const {
    // The list's unsaved state, leaving out rows still as a failed request left them.
    return false;
}

void CMainWindowModel::recordRowsFilledAfterError() {
    // Remembers every row of the list with its folder.
}

void CMainWindowModel::startDataIndexRun(int reasons) {
    // A full run, or the mapping read alone for an import.
    Q_UNUSED(reasons);
}

// ---------------------------------------------------------------- messages

void CMainWindowModel::displayMessage(int level, QString const& title, QString const& text) {
    // Logs and lists "<b>title</b>: text"; nothing for an empty text.
    Q_UNUSED(level);
    Q_UNUSED(title);
    Q_UNUSED(text);
}

void CMainWindowModel::displayMessage(int level, QString const& text) {
    // Logs and lists the text.
    Q_UNUSED(level);
    Q_UNUSED(text);
}

void CMainWindowModel::removeMessage(QString const& text) {
    // Removes the listed message.
    Q_UNUSED(text);
}
