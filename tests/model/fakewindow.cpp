/*
 * Stands in for the main window in model tests: it records the calls made on it as text and keeps
 * just enough state to show their effect. FakeList and its FakeRow objects write into the same
 * calls list as the window, through a pointer, so one list holds the order of window, list and row
 * calls. A test sets the canned answers before the model asks, then reads the calls, messages and
 * rows. Rows live as long as the list, except that clearList deletes the listed ones at once.
 */
#include "fakewindow.h"

#include <QDir>
#include <utility>

#include "foundation/ctranslator.h"

namespace modeltest {

namespace {

QString boolText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Gives name(first, second), with the bracket right after the name, which callsNamed searches for.
// Arguments are joined as they are, so a comma inside a text looks like a separator.
QString call(QString const& name, QStringList const& arguments = {}) {
    return name + QLatin1Char('(') + arguments.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// Gives paths one form so that they can be compared as text: on Linux /a//b/ becomes /a/b.
QString cleanFolder(QString const& path) {
    return path.isEmpty() ? path : QDir::toNativeSeparators(QDir::cleanPath(path));
}

}  // namespace

QString rowKey(QUuid const& addonGuid, QUuid const& mappingGuid) {
    return addonGuid.toString(QUuid::WithoutBraces) + QLatin1Char('/') + mappingGuid.toString(QUuid::WithoutBraces);
}

// ---------------------------------------------------------------- row

FakeRow::FakeRow(QStringList* calls, ListItemMappingInfo const& info, bool saved)
    : addon(info.addonGuid),
      mapping(info.mappingGuid),
      name(info.name),
      path(cleanFolder(info.installedPath)),
      simulator(CTranslator::translateSimulator(info.simulatorName)),
      manual(info.specified),
      isSaved(saved),
      backups(info.backups),
      m_calls(calls) {
    state.cycle = info.cycle;
    state.revision = info.revision;
    state.color = info.color;
    state.backup = info.backup;
    state.backupDate = info.backupDate;
    // The cleaned path, not the raw one from info, so that state and path agree at the start;
    // setPath later changes path alone.
    state.installedPath = path;
    state.specified = info.specified;
    state.latestCycle = info.latestCycle;
    state.latestRevision = info.latestRevision;
    state.failure = info.failure;
}

void FakeRow::setAddonListInfo(AddonInstallationInfo const& info) {
    *m_calls << call(QStringLiteral("row.setAddonListInfo"),
                     {key(), QString::number(info.color), QString::number(info.cycle), QString::number(info.revision)});
    // Replaces the whole state, so a failure or installed path set before is lost unless info
    // carries it; path, manual and isSaved stay.
    state = info;
}

void FakeRow::setPath(QString const& folder) {
    path = cleanFolder(folder);
    *m_calls << call(QStringLiteral("row.setPath"), {key(), path});
    isSaved = false;
}

void FakeRow::setMappedManually() {
    *m_calls << call(QStringLiteral("row.setMappedManually"), {key()});
    manual = true;
}

void FakeRow::save() {
    *m_calls << call(QStringLiteral("row.save"), {key()});
    isSaved = true;
}

// ---------------------------------------------------------------- list

FakeList::FakeList(QStringList* calls) : m_calls(calls) {}

FakeList::~FakeList() {
    qDeleteAll(rows);
    qDeleteAll(m_removed);
}

void FakeList::clearList() {
    *m_calls << call(QStringLiteral("list.clearList"));
    // Deletes the rows at once, so no pointer to them may be used after this; removeItemAt keeps
    // its row alive instead.
    qDeleteAll(rows);
    rows.clear();
}

void FakeList::updateHeight() {
    *m_calls << call(QStringLiteral("list.updateHeight"));
}

QList<CAddonRowView*> FakeList::items() const {
    QList<CAddonRowView*> result;
    for (FakeRow* r : rows) result << r;
    return result;
}

void FakeList::removeItemAt(int index) {
    *m_calls << call(QStringLiteral("list.removeItemAt"), {QString::number(index)});
    // The row leaves the list but is kept until the list is destroyed, so a pointer to it stays
    // valid. The index must be in range, as takeAt requires.
    m_removed << rows.takeAt(index);
    changed = true;
}

void FakeList::save() {
    *m_calls << call(QStringLiteral("list.save"));
    // Clears only the list's own flag: rows keep their isSaved, so with one unsaved row isChanged
    // is still true after this.
    changed = false;
}

bool FakeList::isChanged() const {
    if (changed) return true;
    for (FakeRow* r : rows)
        if (!r->isSaved) return true;
    return false;
}

int FakeList::getAutomaticallyMappedAddonCount() const {
    int count = 0;
    for (FakeRow* r : rows)
        if (!r->manual) ++count;
    return count;
}

// Not recorded, so a test can fill the list without adding calls; addMappedAddons writes its own
// entry first. The list owns the row.
FakeRow* FakeList::appendRow(ListItemMappingInfo const& info, bool saved) {
    auto* r = new FakeRow(m_calls, info, saved);
    rows << r;
    return r;
}

FakeRow* FakeList::row(QUuid const& addonGuid, QUuid const& mappingGuid) const {
    for (FakeRow* r : rows)
        if (r->addon == addonGuid && r->mapping == mappingGuid) return r;
    return nullptr;
}

// ---------------------------------------------------------------- window

FakeWindow::FakeWindow(QObject* parent) : QObject(parent), list(&calls) {}

FakeWindow::~FakeWindow() = default;

void FakeWindow::addMessage(int level, QString const& text) {
    // Recorded before the filters below, so a blank or repeated message shows in calls even though
    // messages does not take it.
    calls << call(QStringLiteral("addMessage"), {QString::number(level), text});
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed == QLatin1String(":")) return;
    // A repeat keeps the first entry, its place and its spelling: "Disk full" followed by "disk
    // FULL" leaves one.
    for (QString const& listed : messages)
        if (listed.trimmed().compare(trimmed, Qt::CaseInsensitive) == 0) return;
    // Errors go on top, as in the real message list.
    if (level >= 7)
        messages.prepend(text);
    else
        messages.append(text);
}

// Compares the whole text without regard to case, unlike removeErrorMessage, which goes through
// listedIndex and also accepts the text without its title.
void FakeWindow::removeMessage(QString const& text) {
    calls << call(QStringLiteral("removeMessage"), {text});
    for (int i = 0; i < messages.size(); ++i) {
        if (messages.at(i).trimmed().compare(text.trimmed(), Qt::CaseInsensitive) == 0) {
            messages.removeAt(i);
            return;
        }
    }
}

// Unlike addMessage, this respects case. For a titled entry the part between the first and second
// colon counts, so the title Disk with the text full is found by "full".
int FakeWindow::listedIndex(QString const& text) const {
    const QString wanted = text.trimmed();
    for (int i = 0; i < messages.size(); ++i) {
        const QString listed = messages.at(i).trimmed();
        if (listed == wanted) return i;
        // A titled message ("<b>title</b>: text") is matched by its text.
        if (listed.startsWith(QLatin1String("<b>")) && listed.section(QLatin1Char(':'), 1, 1).trimmed() == wanted)
            return i;
    }
    return -1;
}

bool FakeWindow::hasErrorMessage(QString const& text) {
    return listedIndex(text) >= 0;
}

void FakeWindow::removeErrorMessage(QString const& text) {
    calls << call(QStringLiteral("removeErrorMessage"), {text});
    const int index = listedIndex(text);
    if (index >= 0) messages.removeAt(index);
}

void FakeWindow::displayWaitingWidget() {
    calls << call(QStringLiteral("displayWaitingWidget"));
    waitingVisible = true;
}

void FakeWindow::displayWaitingMessage(QString const& text) {
    calls << call(QStringLiteral("displayWaitingMessage"), {text});
    waitingVisible = true;
    waitingText = text;
}

void FakeWindow::hideWaitingWidget() {
    calls << call(QStringLiteral("hideWaitingWidget"));
    waitingVisible = false;
}

void FakeWindow::switchView(int newMode) {
    calls << call(QStringLiteral("switchView"), {QString::number(newMode)});
    mode = newMode;
}

void FakeWindow::setCurrentCycle(QString const& userName, int cycle) {
    calls << call(QStringLiteral("setCurrentCycle"), {userName, QString::number(cycle)});
    bannerUser = userName;
    bannerCycle = cycle;
}

void FakeWindow::setCycleStatusBannerVisible(bool visible) {
    calls << call(QStringLiteral("setCycleStatusBannerVisible"), {boolText(visible)});
    bannerVisible = visible;
}

void FakeWindow::disableSettingsButton() {
    calls << call(QStringLiteral("disableSettingsButton"));
    settingsButtonsEnabled = false;
}

void FakeWindow::enableSettingsButton() {
    calls << call(QStringLiteral("enableSettingsButton"));
    settingsButtonsEnabled = true;
}

void FakeWindow::updateStatusBarMessage(QString const& text) {
    calls << call(QStringLiteral("updateStatusBarMessage"), {text});
    statusBarText = text;
}

void FakeWindow::clearStatusBarMessage() {
    calls << call(QStringLiteral("clearStatusBarMessage"));
    statusBarText.clear();
}

void FakeWindow::checkForScannignAddons() {
    calls << call(QStringLiteral("checkForScannignAddons"));
}

void FakeWindow::autoSwitch() {
    calls << call(QStringLiteral("autoSwitch"));
}

// Rows are not reordered; DemoModel::startModel waits for this entry before it takes the start-up
// as done.
void FakeWindow::sortItemByDefault() {
    calls << call(QStringLiteral("sortItemByDefault"));
}

void FakeWindow::sortItem(bool toggleOrder) {
    calls << call(QStringLiteral("sortItem"), {boolText(toggleOrder)});
}

void FakeWindow::addMappedAddons(ListItemMappingInfo* info, bool saved) {
    calls << call(QStringLiteral("addMappedAddons"), {rowKey(info->addonGuid, info->mappingGuid), boolText(saved)});
    list.appendRow(*info, saved);
}

namespace {

// Ends the fill in its destructor, so the end is recorded wherever the holder lets go of the
// object.
class RecordedFill : public CListFill {
public:
    explicit RecordedFill(std::function<void()> atEnd) : m_atEnd(std::move(atEnd)) {}
    ~RecordedFill() override { m_atEnd(); }

private:
    std::function<void()> m_atEnd;
};

}  // namespace

std::unique_ptr<CListFill> FakeWindow::beginListFill() {
    calls << call(QStringLiteral("beginListFill"));
    // The callback holds this, so the fill must be destroyed before the window.
    return std::make_unique<RecordedFill>([this] { calls << call(QStringLiteral("endListFill")); });
}

void FakeWindow::setLoadingIconVisible(AddonUIUpdateInfo* info) {
    calls << call(QStringLiteral("setLoadingIconVisible"), {rowKey(info->addonGuid, info->mappingGuid),
                                                            boolText(info->visible), QString::number(info->taskType)});
    FakeRow* r = list.row(info->addonGuid, info->mappingGuid);
    if (!r) return;
    r->ringVisible = info->visible;
    // A new ring starts at 0 percent, while hiding leaves type and percent as they were. The
    // waiting bit is masked out before the type is compared, so a waiting backup counts as a
    // backup and keeps the row's failure.
    if (info->visible) {
        r->ringType = info->taskType;
        r->ringPercent = 0;
        // As a real row forgets its last failure for an update or a restore.
        if ((info->taskType & ~TASK_TYPE_WAITING) != TASK_TYPE_BACKUP) r->state.failure.clear();
    }
}

void FakeWindow::updateLoadingIconStatus(AddonUIUpdateInfo* info) {
    // The cast cuts off the fraction, so 99.9 is recorded and kept as 99.
    const int percent = static_cast<int>(info->percent);
    calls << call(QStringLiteral("updateLoadingIconStatus"),
                  {rowKey(info->addonGuid, info->mappingGuid), QString::number(info->taskType),
                   QString::number(percent), info->text});
    FakeRow* r = list.row(info->addonGuid, info->mappingGuid);
    if (!r) return;
    r->ringType = info->taskType;
    r->ringPercent = percent;
    r->ringText = info->text;
}

void FakeWindow::updateAddonStatus(CommandInfo* info, AddonInstallationInfo const& status) {
    calls << call(QStringLiteral("updateAddonStatus"),
                  {rowKey(info->addonGuid, info->mappingGuid), QString::number(status.color),
                   QString::number(status.cycle), QString::number(status.revision)});
    // The real window applies the state through the row; here the row's own call is
    // not written again, so greying (a row call) and a task's status stay apart.
    if (FakeRow* r = list.row(info->addonGuid, info->mappingGuid)) r->state = status;
}

// The connection ends with context or with the window, whichever goes first; the returned handle
// lets the caller end it sooner.
QMetaObject::Connection FakeWindow::connectOperationButtonClicked(
    QObject* context, std::function<void(CommandButtonClickedInfo const&)> handler) {
    calls << call(QStringLiteral("connectOperationButtonClicked"));
    return connect(this, &FakeWindow::operationButtonClicked, context, std::move(handler));
}

QString FakeWindow::askForMappingFolder(QString const& title, QString const& startFolder) {
    calls << call(QStringLiteral("askForMappingFolder"), {title, startFolder});
    return folderAnswer;
}

EScanSaveAnswer FakeWindow::askSaveBeforeScan(QString const& title, QString const& text) {
    calls << call(QStringLiteral("askSaveBeforeScan"), {title, text});
    return scanAnswer;
}

// Not recorded, so a message closed by the test is not mistaken for one removed through
// removeErrorMessage.
void FakeWindow::closeMessage(QString const& text) {
    const int index = listedIndex(text);
    if (index >= 0) messages.removeAt(index);
}

QStringList FakeWindow::callsNamed(QString const& name) const {
    QStringList result;
    // The bracket keeps sortItem from also matching sortItemByDefault. Row and list calls need
    // their prefix, as in row.save.
    const QString prefix = name + QLatin1Char('(');
    for (QString const& line : calls)
        if (line.startsWith(prefix)) result << line;
    return result;
}

}  // namespace modeltest
