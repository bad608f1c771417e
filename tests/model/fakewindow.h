#pragma once

// A recording stand-in for the main window, its add-on list and the rows, for the
// model's tests. Every call that changes something is written to one list of lines
// of the form "name(arg, arg)", in call order, shared by the window, the list
// ("list." before the name) and the rows ("row." before the name, the row's key as
// first argument); a row is written as its key rowKey(), a bool as true or false.
// Queries (hasErrorMessage, mappingChanged, frontPageHasUnsavedEdits, normalView, the
// row getters) are answered from the fake's state and not recorded. The state follows
// the real window's rules where the model relies on them (the message list, saved and
// changed marks, the rows' rings and statuses).

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>

#include "model/cmainwindowview.h"

namespace modeltest {

// "addon/mapping" in GUID text without braces, as the records write a row.
QString rowKey(QUuid const& addonGuid, QUuid const& mappingGuid);

class FakeRow : public CAddonRowView {
public:
    FakeRow(QStringList* calls, ListItemMappingInfo const& info, bool saved);

    QUuid simGuid() const override { return addon; }
    QUuid mappingGuid() const override { return mapping; }
    QString mappingName() const override { return name; }
    QString mappingPath() const override { return path; }
    int mappingSimulator() const override { return simulator; }
    int mappingPlatform() const override { return 1; }
    bool mappedManually() const override { return manual; }
    bool checked(int index) const override { return index == 0 && ticked; }
    int cycleAndRevision() const override { return state.cycle * 100 + state.revision; }
    int labelColor() const override { return state.color; }
    bool saved() const override { return isSaved; }

    void setAddonListInfo(AddonInstallationInfo const& info) override;
    void setPath(QString const& path) override;
    void setMappedManually() override;
    void save() override;

    QString key() const { return rowKey(addon, mapping); }

    QUuid addon;
    QUuid mapping;
    QString name;
    QString path;  // cleaned, native separators
    int simulator = 0;
    bool manual = false;
    bool ticked = false;
    bool isSaved = true;
    QList<AddonBackupInfo> backups;  // as the row's record handed them
    AddonInstallationInfo state;     // the state last applied
    // The busy ring.
    bool ringVisible = false;
    int ringType = TASK_TYPE_NONE;
    int ringPercent = 0;
    QString ringText;

private:
    QStringList* m_calls;
};

class FakeList : public CNormalListView {
public:
    explicit FakeList(QStringList* calls);
    ~FakeList() override;

    void clearList() override;
    void updateHeight() override;
    QList<CAddonRowView*> items() const override;
    int itemCount() const override { return rows.size(); }
    CAddonRowView* itemAt(int index) const override { return rows.at(index); }
    void removeItemAt(int index) override;
    void save() override;
    bool isChanged() const override;
    int getAutomaticallyMappedAddonCount() const override;

    // Adds a row without recording a call (fixtures), as the window builds one.
    FakeRow* appendRow(ListItemMappingInfo const& info, bool saved);
    // The first row of the two GUIDs, or null.
    FakeRow* row(QUuid const& addonGuid, QUuid const& mappingGuid) const;

    QList<FakeRow*> rows;
    bool changed = false;

private:
    QStringList* m_calls;
    QList<FakeRow*> m_removed;  // "deleted later": kept until the list goes
};

class FakeWindow : public QObject, public CMainWindowView {
    Q_OBJECT
public:
    explicit FakeWindow(QObject* parent = nullptr);
    ~FakeWindow() override;

    void addMessage(int level, QString const& text) override;
    void removeMessage(QString const& text) override;
    bool hasErrorMessage(QString const& text) override;
    void removeErrorMessage(QString const& text) override;
    void displayWaitingWidget() override;
    void displayWaitingMessage(QString const& text) override;
    void hideWaitingWidget() override;
    void switchView(int mode) override;
    bool frontPageHasUnsavedEdits() override { return pageEdits; }
    void setCurrentCycle(QString const& userName, int cycle) override;
    void setCycleStatusBannerVisible(bool visible) override;
    void disableSettingsButton() override;
    void enableSettingsButton() override;
    void updateStatusBarMessage(QString const& text) override;
    void clearStatusBarMessage() override;
    void checkForScannignAddons() override;
    void autoSwitch() override;
    bool mappingChanged() override { return list.isChanged(); }
    void sortItemByDefault() override;
    void sortItem(bool toggleOrder) override;
    CNormalListView* normalView() override { return &list; }
    void addMappedAddons(ListItemMappingInfo* info, bool saved) override;
    // Records "beginListFill()", and "endListFill()" when the fill goes.
    std::unique_ptr<CListFill> beginListFill() override;
    void setLoadingIconVisible(AddonUIUpdateInfo* info) override;
    void updateLoadingIconStatus(AddonUIUpdateInfo* info) override;
    void updateAddonStatus(CommandInfo* info, AddonInstallationInfo const& status) override;
    QMetaObject::Connection connectOperationButtonClicked(
        QObject* context, std::function<void(CommandButtonClickedInfo const&)> handler) override;
    QString askForMappingFolder(QString const& title, QString const& startFolder) override;
    EScanSaveAnswer askSaveBeforeScan(QString const& title, QString const& text) override;

    // Test controls.
    // Lets a listed message go as the message list's countdown would (not recorded).
    void closeMessage(QString const& text);
    // The calls recorded under that name, e.g. "switchView".
    QStringList callsNamed(QString const& name) const;

    QStringList calls;
    FakeList list;

    // State the calls leave.
    QStringList messages;  // listed messages, in listing order
    bool waitingVisible = false;
    QString waitingText;
    int mode = DISPLAY_MODE_CHAIN_HEAD;
    bool bannerVisible = true;
    QString bannerUser;
    int bannerCycle = 0;
    bool settingsButtonsEnabled = true;
    QString statusBarText;

    // The page in front holds unsaved edits (the model's own switches leave it).
    bool pageEdits = false;

    // Answers of the dialogs.
    QString folderAnswer;
    EScanSaveAnswer scanAnswer = SCAN_SAVE_AND_PROCEED;

signals:
    void operationButtonClicked(CommandButtonClickedInfo clickInfo);

private:
    int listedIndex(QString const& text) const;
};

}  // namespace modeltest
