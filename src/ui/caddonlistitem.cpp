/*
 * Holds one row of the add-on list: its identifiers, path, state flags and the widgets laid out
 * from left to right. The constructor builds the labels and layouts first, because the setters
 * write to them without a null check. Callers then fill in the values and append check boxes and
 * command buttons, which are addressed by their position in two lists. CNormalView reads the row
 * back to filter, sort, find it by its two GUIDs and detect unsaved edits.
 */
#include "ui/caddonlistitem.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

// Placeholder: keeps the row's values, its check boxes and command buttons in plain
// layouts, and has the labels the display chain sets. The add-on-list work builds the
// row's look, badges, busy ring and rules here.

CAddonListItem::CAddonListItem(QWidget* parent, bool saved) : QWidget(parent), m_saved(saved), m_mapped(saved) {
    initializeStyle();
}

CAddonListItem::~CAddonListItem() = default;

void CAddonListItem::initializeStyle() {
    // Passing the row installs this layout on it; the two inner layouts start without a parent and
    // gain one through addLayout.
    m_mainLayout = new QHBoxLayout(this);
    m_mainLayout->setContentsMargins(0, 0, 0, 0);
    m_checkBoxLayout = new QHBoxLayout;
    m_buttonBarLayout = new QHBoxLayout;
    m_nameLabel = new QLabel(this);
    m_pathLabel = new QLabel(this);
    m_pathLabel->setVisible(false);
    m_platformLabel = new QLabel(this);
    m_mainLayout->addLayout(m_checkBoxLayout);
    // Stretch 1 gives the name all spare width, which pushes the path, platform and buttons to the
    // right edge.
    m_mainLayout->addWidget(m_nameLabel, 1);
    m_mainLayout->addWidget(m_pathLabel);
    m_mainLayout->addWidget(m_platformLabel);
    m_mainLayout->addLayout(m_buttonBarLayout);
}

void CAddonListItem::setText(QString const& text) {
    m_name = text;
    m_nameLabel->setText(text);
}

// Reads the label rather than m_name, so text set through getTextLabel() also counts for the
// list's filter, and through mappingName() for its sorting.
QString CAddonListItem::text() const {
    return m_nameLabel->text();
}

void CAddonListItem::setSimulator(QString const& simulatorCode) {
    // The simulator bit of the code, and the simulator badge.
    m_mappingSimulator = CTranslator::translateSimulator(simulatorCode);
}

void CAddonListItem::setSimGuid(QUuid const& guid) {
    m_simGuid = guid;
}

void CAddonListItem::setMappingGuid(QUuid const& guid) {
    m_mappingGuid = guid;
}

QUuid CAddonListItem::simGuid() const {
    return m_simGuid;
}

// A row without a simulator GUID reports a null mapping GUID even when one is stored, so lookups
// by the pair can't match it on the mapping alone.
QUuid CAddonListItem::mappingGuid() const {
    return m_simGuid.isNull() ? QUuid() : m_mappingGuid;
}

void CAddonListItem::setAddonListInfo(AddonInstallationInfo const& info) {
    // The normal look of the badge from the record, the folder, the flags.
    m_labelColor = info.color;
    // Packs both numbers into one sortable value: cycle 2401 with revision 2 gives 240102. The
    // cycle decides the order as long as the revision stays below 100.
    m_cycleAndRevision = info.cycle * 100 + info.revision;
}

void CAddonListItem::setUpdateLabelToolTip(AddonInstallationInfo const& info, int status) {
    // The badge tooltip of the status.
    Q_UNUSED(info);
    Q_UNUSED(status);
}

void CAddonListItem::setMappedManually() {
    m_mappedManually = true;
}

void CAddonListItem::setPath(QString const& path) {
    // Cleaned, native separators; shown shortened; the row becomes unsaved.
    m_mappingPath = path;
    // Makes CNormalView::isChanged() report an edit until save() runs; m_mapped is left alone, so
    // an already mapped row stays mapped while edited.
    m_saved = false;
}

void CAddonListItem::revertPath() {}

void CAddonListItem::setPathLabelVisible(bool visible) {
    m_pathLabel->setVisible(visible);
}

void CAddonListItem::save() {
    m_saved = true;
    m_mapped = true;
}

bool CAddonListItem::saved() const {
    return m_saved;
}

bool CAddonListItem::mapped() const {
    return m_mapped;
}

void CAddonListItem::addCheckBox(QCheckBox* box) {
    m_checkBoxes.append(box);
    m_checkBoxLayout->addWidget(box);
}

// Later boxes move down one index. Deletion waits for the event loop, so a box can be removed from
// within its own signal.
void CAddonListItem::removeCheckBox(QCheckBox* box) {
    m_checkBoxes.removeOne(box);
    m_checkBoxLayout->removeWidget(box);
    box->deleteLater();
}

int CAddonListItem::checkBoxCount() const {
    return m_checkBoxes.size();
}

// Returns null for an index out of range, unlike pressCheckBox() and setChecked(), which need a
// valid one.
QCheckBox* CAddonListItem::checkboxAt(int index) const {
    return index >= 0 && index < m_checkBoxes.size() ? m_checkBoxes.at(index) : nullptr;
}

// Acts like a user's click: it toggles the box and emits clicked(), which setChecked() does not,
// and does nothing on a disabled box.
void CAddonListItem::pressCheckBox(int index) {
    m_checkBoxes.at(index)->click();
}

void CAddonListItem::setChecked(bool checked, int index) {
    m_checkBoxes.at(index)->setChecked(checked);
}

bool CAddonListItem::checked(int index) const {
    return index >= 0 && index < m_checkBoxes.size() && m_checkBoxes.at(index)->isChecked();
}

void CAddonListItem::addButton(QToolButton* button) {
    m_commandButtons.append(button);
    m_buttonBarLayout->addWidget(button);
}

void CAddonListItem::removeButton(QToolButton* button) {
    m_commandButtons.removeOne(button);
    m_buttonBarLayout->removeWidget(button);
    button->deleteLater();
}

// The index must lie between 0 and commandButtonCount() - 1, in the order the buttons were added.
QToolButton* CAddonListItem::getButton(int index) const {
    return m_commandButtons.at(index);
}

int CAddonListItem::commandButtonCount() const {
    return m_commandButtons.size();
}

void CAddonListItem::setButtonEnabled(bool enabled) {
    for (QToolButton* button : qAsConst(m_commandButtons)) button->setEnabled(enabled);
}

void CAddonListItem::destroyCommandButtons() {
    // Disconnects and deletes every command button; the row is deleted right after.
}

void CAddonListItem::showQueuedIcon() {}

void CAddonListItem::hideQueuedIcon() {}

void CAddonListItem::setProgress(int const& percent) {
    Q_UNUSED(percent);
}

void CAddonListItem::setTaskIcon(int const& taskType) {
    Q_UNUSED(taskType);
}

void CAddonListItem::setProcessToolTip(QString const& text) {
    Q_UNUSED(text);
}

void CAddonListItem::disableMenu() {}

QLabel* CAddonListItem::getColorLabel() const {
    return m_platformLabel;
}

QLabel* CAddonListItem::getPlatofrmLabel() const {
    return m_platformLabel;
}

QLabel* CAddonListItem::getContentBackground() const {
    return m_backgroundLabel;
}

QLabel* CAddonListItem::getTextLabel() const {
    return m_nameLabel;
}

void CAddonListItem::setBackgroundStyle(QString const& styleSheet) {
    Q_UNUSED(styleSheet);
}

int CAddonListItem::labelColor() const {
    return m_labelColor;
}

bool CAddonListItem::dataCurrent() const {
    return m_dataCurrent;
}

bool CAddonListItem::mappedManually() const {
    return m_mappedManually;
}

// The error state is derived from the displayed cycle text, compared exactly and with case, so a
// translated or reworded text would no longer count.
bool CAddonListItem::hasError() const {
    return m_cycleText == QStringLiteral("Error");
}

QString CAddonListItem::getCycleText() const {
    return m_cycleText;
}

QString CAddonListItem::getCycleTextStylesheet() const {
    return m_cycleTextStylesheet;
}

QString CAddonListItem::getSpecifiedByStylesheet() const {
    return m_specifiedByStylesheet;
}

QString CAddonListItem::mappingPath() const {
    return m_mappingPath;
}

QString CAddonListItem::mappingName() const {
    return m_nameLabel->text();
}

int CAddonListItem::mappingPlatform() const {
    return 1;
}

int CAddonListItem::mappingSimulator() const {
    return m_mappingSimulator;
}

int CAddonListItem::cycleAndRevision() const {
    return m_cycleAndRevision;
}

bool CAddonListItem::buttonBarVisible() const {
    return m_buttonBarVisible;
}

void CAddonListItem::setButtonBarVisible(bool visible) {
    m_buttonBarVisible = visible;
}

void CAddonListItem::onRowBackgroundClicked() {}

void CAddonListItem::onRowCancelTriggered() {}
