#pragma once

#include <QList>
#include <QMetaObject>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>

#include "commands/commandinfo.h"
#include "model/windowrecords.h"

class QObject;

// The seam between the main-window model and the window. The model reaches the
// window, its add-on list and the list's rows only through these three interfaces:
// CMainWindow, CNormalView and CAddonListItem implement them (next to their Qt base
// classes), and the model's tests implement them with a recording fake.
//
// Every call runs on the GUI thread. A record passed by pointer stays the caller's:
// the implementation copies what it needs and keeps no pointer.

// One row of the add-on list: one mapping of an add-on to a folder.
class CAddonRowView {
public:
    virtual ~CAddonRowView() = default;

    // The row's add-on GUID.
    virtual QUuid simGuid() const = 0;
    // The row's mapping GUID.
    virtual QUuid mappingGuid() const = 0;
    // The add-on's name as the row shows it.
    virtual QString mappingName() const = 0;
    // The row's stored folder, in native separators.
    virtual QString mappingPath() const = 0;
    // The row's simulator bit (ESimulator).
    virtual int mappingSimulator() const = 0;
    // The row's platform; rows always report 1 ("MAC").
    virtual int mappingPlatform() const = 0;
    // The mapping was made by hand.
    virtual bool mappedManually() const = 0;
    // Whether the row's index-th check box is ticked (every row has box 0).
    virtual bool checked(int index) const = 0;
    // Installed data as cycle x 100 + revision.
    virtual int cycleAndRevision() const = 0;
    // The status (EAddonStatus) of the state last applied to the row.
    virtual int labelColor() const = 0;
    // The row holds no unsaved change (a row built unsaved, or whose folder changed,
    // is unsaved until save()).
    virtual bool saved() const = 0;

    // Applies a mapping's state: badge, badge colour and tooltip, folder label, and
    // the manual or automatic look.
    virtual void setAddonListInfo(AddonInstallationInfo const& info) = 0;
    // Stores the folder (cleaned, native separators), shows it and marks the row unsaved.
    virtual void setPath(QString const& path) = 0;
    // Marks the mapping as made by hand and shows the "Manual" badge.
    virtual void setMappedManually() = 0;
    // Marks the row saved and mapped.
    virtual void save() = 0;
};

// The add-on list.
class CNormalListView {
public:
    virtual ~CNormalListView() = default;

    // Destroys every row and starts an empty list page; the list's changed flag stays.
    virtual void clearList() = 0;
    // Sizes the list page to its rows; the empty-list text shows only without rows.
    virtual void updateHeight() = 0;
    // A copy of the list of rows, in list order.
    virtual QList<CAddonRowView*> items() const = 0;
    virtual int itemCount() const = 0;
    // The row at that position; index below itemCount().
    virtual CAddonRowView* itemAt(int index) const = 0;
    // Drops that row from the list, marks the list changed and deletes the row later.
    virtual void removeItemAt(int index) = 0;
    // Clears the list's own changed flag (rows are marked saved one by one).
    virtual void save() = 0;
    // The list's changed flag is set (a row was removed) or a row is not saved.
    virtual bool isChanged() const = 0;
    // The number of rows whose mapping was not made by hand.
    virtual int getAutomaticallyMappedAddonCount() const = 0;
};

// A refill of the add-on list under way (CMainWindowView::beginListFill); its end
// lays the list out.
class CListFill {
public:
    virtual ~CListFill() = default;
};

// What the model may answer when it asks before a scan whether to save the edits.
enum EScanSaveAnswer {
    SCAN_SAVE_ABORT = 0,          // Abort (also Escape): no scan
    SCAN_SAVE_AND_PROCEED = 1,    // "Save and Proceed": save, then scan
    SCAN_SAVE_NEITHER_BUTTON = 2  // the box closed with neither button: scan without a save
};

// The main window.
class CMainWindowView {
public:
    virtual ~CMainWindowView() = default;

    // Messages.
    // Logs the text at that level and lists it in the look of its level (not a blank
    // text or ":"; not a text already listed, compared trimmed and ignoring case).
    virtual void addMessage(int level, QString const& text) = 0;
    // Removes the first listed message equal to the text (trimmed, ignoring case).
    virtual void removeMessage(QString const& text) = 0;
    // A listed message equals the text after trimming; of a message beginning with
    // "<b>", the part between its first and second colon is compared.
    virtual bool hasErrorMessage(QString const& text) = 0;
    // Removes the listed message that hasErrorMessage(text) finds.
    virtual void removeErrorMessage(QString const& text) = 0;

    // Waiting overlay. Showing it pauses the message countdowns, hiding resumes them.
    virtual void displayWaitingWidget() = 0;
    virtual void displayWaitingMessage(QString const& text) = 0;
    virtual void hideWaitingWidget() = 0;

    // Shows the page of an EDisplayMode through the display chain.
    virtual void switchView(int mode) = 0;
    // The page in front holds edits the user has not saved: the settings page differs
    // from the settings file, or the mapping view holds unsaved mapping edits. The
    // model's own switches (start-up, reconnection, a task's start) leave such a page
    // alone.
    virtual bool frontPageHasUnsavedEdits() = 0;

    // Cycle banner: its text (user name, cycle) and whether it shows.
    virtual void setCurrentCycle(QString const& userName, int cycle) = 0;
    virtual void setCycleStatusBannerVisible(bool visible) = 0;

    // The Addon Mappings and Settings header buttons and the Refresh button.
    virtual void disableSettingsButton() = 0;
    virtual void enableSettingsButton() = 0;

    // The status bar's left label.
    virtual void updateStatusBarMessage(QString const& text) = 0;
    virtual void clearStatusBarMessage() = 0;

    // Once per run, after the first add-on search: offers a disk scan when no add-on
    // is installed and asking is allowed.
    virtual void checkForScannignAddons() = 0;
    // At the end of every scan: when the window's own offer started it, saves the
    // mapping and returns to the add-on list.
    virtual void autoSwitch() = 0;
    // The add-on list holds unsaved edits (a row removed or a row not saved).
    virtual bool mappingChanged() = 0;

    // Sorting: by the stored sorting when it is remembered, else by name; or again by
    // the current key and order (toggleOrder false), stored through the model.
    virtual void sortItemByDefault() = 0;
    virtual void sortItem(bool toggleOrder) = 0;

    // The add-on list.
    virtual CNormalListView* normalView() = 0;

    // Rows and their rings.
    // Builds one row from the record alone, asking nothing back (the model hands
    // records of supported add-ons only); `saved` false marks it an unsaved change.
    virtual void addMappedAddons(ListItemMappingInfo* info, bool saved) = 0;
    // A refill of the whole list, as one step: the rows of the addMappedAddons calls
    // made while the returned fill lives are built without showing or laying out the
    // list for each one. When the fill goes, by whatever way out of the caller, the
    // list is sized, its ticked rows counted, filtered, sorted and shown, once. Null
    // while another fill lives: that one ends the step.
    virtual std::unique_ptr<CListFill> beginListFill() = 0;
    // Shows (buttons disabled) or hides (buttons enabled) the ring of the record's row.
    virtual void setLoadingIconVisible(AddonUIUpdateInfo* info) = 0;
    // Sets the ring's image, percent and tooltip on the record's row.
    virtual void updateLoadingIconStatus(AddonUIUpdateInfo* info) = 0;
    // Applies the state to the row of the info's two GUIDs.
    virtual void updateAddonStatus(CommandInfo* info, AddonInstallationInfo const& status) = 0;

    // Connects the window's operationButtonClicked signal (the row buttons) to the
    // handler, with `context` as receiver; the returned connection tells whether it
    // still stands.
    virtual QMetaObject::Connection connectOperationButtonClicked(
        QObject* context, std::function<void(CommandButtonClickedInfo const&)> handler) = 0;

    // Dialogs the model opens.
    // A folder for a mapping, the window as parent, starting in startFolder; the
    // empty text when cancelled.
    virtual QString askForMappingFolder(QString const& title, QString const& startFolder) = 0;
    // Before a scan with unsaved edits: a box with Abort and "Save and Proceed".
    virtual EScanSaveAnswer askSaveBeforeScan(QString const& title, QString const& text) = 0;
};
