#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QUuid>
#include <QWidget>

#include "commands/commandinfo.h"
#include "model/cmainwindowview.h"
#include "model/windowrecords.h"

class CCircularProgressBar;
class QAction;
class QCheckBox;
class QHBoxLayout;
class QLabel;
class QMenu;
class QToolButton;

// One row of the add-on list: one mapping of an add-on to a folder, with its check
// box, name, busy ring, folder, simulator badge, status badge and command buttons
// (0 Update, 1 Backup, 2 Restore with the backup menu, 3 change of folder).
//
// The row's own controls carry their member names as object names ("m_pathLabel",
// "m_backgroundLabel", ...); the row itself is "addonListBackground". A row draws its
// looks itself, without style sheets (bold labels, the badges' rounded colour fields,
// the hover frame); the status badge names its colour in its property "badge". The
// window adds the check box and the command buttons. The display chain switches the
// badge between the two looks through the accessors.
//
// For screen readers the row is one group named "<add-on name>, <simulator code>,
// <status>" (the status in words with its cycle, "outdated 1709 rev 1"); the name
// follows every change of the status.
class CAddonListItem : public QWidget, public CAddonRowView {
    Q_OBJECT
public:
    // `saved`: both the saved and the mapped flag.
    CAddonListItem(QWidget* parent, bool saved);
    ~CAddonListItem() override;
    // The object name as one text that all rows share (each would hold a copy).
    static QString sharedName(char const* name);
    // How many rows exist now (the list's memory is measured in rows).
    static int liveCount();

    // ---- content
    void setText(QString const& text);
    QString text() const;
    void setSimulator(QString const& simulatorCode);
    // Another row of the list shows the same add-on name: the names of the row's
    // controls for screen readers carry its simulator too. True when that changed.
    bool setNameShared(bool shared);
    // The add-on as the names of the row's controls say it: its name, followed by its
    // simulator code where another row has the same name ("Skyliner A320, FSX").
    QString spokenName() const;
    void setSimGuid(QUuid const& guid);
    void setMappingGuid(QUuid const& guid);
    QUuid simGuid() const override;
    QUuid mappingGuid() const override;
    void setAddonListInfo(AddonInstallationInfo const& info) override;
    // The badge tooltip of the status (the code-5 text asks the connection now),
    // followed by the last failure's text when the record carried one.
    void setUpdateLabelToolTip(AddonInstallationInfo const& info, int status);
    // Why the row's last update or restore failed, until its next task shows.
    QString failure() const;
    void setMappedManually() override;
    void setPath(QString const& path) override;
    // Back to the folder of the last record applied (label, tooltip and stored path).
    void revertPath();
    void setPathLabelVisible(bool visible);
    void save() override;
    bool saved() const override;
    bool mapped() const;

    // ---- check boxes and command buttons
    void addCheckBox(QCheckBox* box);
    void removeCheckBox(QCheckBox* box);
    int checkBoxCount() const;
    QCheckBox* checkboxAt(int index) const;
    void pressCheckBox(int index);
    void setChecked(bool checked, int index);
    bool checked(int index) const override;
    void addButton(QToolButton* button);
    void removeButton(QToolButton* button);
    QToolButton* getButton(int index) const;
    int commandButtonCount() const;
    // Disabling them while the busy button shows moves a command button's focus to
    // the busy button; hiding that gives it back.
    void setButtonEnabled(bool enabled);
    // Disconnects the command buttons from the row and deletes them later; the row
    // goes right after.
    void destroyCommandButtons();
    // Puts the row's Tab stops (check boxes, busy button, command buttons, as they
    // stand) right after `previous` in the window's Tab chain; returns the last one.
    QWidget* chainTabStops(QWidget* previous);
    QWidget* lastTabStop() const;

    // ---- busy ring
    // Ring at 0, busy button shown (with its Cancel menu; the button, its ring and the
    // menu are made the first time a task shows, so a row that never ran one has none).
    // `replacesData`: the task replaces the folder's data (an update or a restore), so
    // the last failure no longer stands; a backup leaves it.
    void showQueuedIcon(bool replacesData = true);
    void hideQueuedIcon();
    void setProgress(int const& percent);
    void setTaskIcon(int const& taskType);
    void setProcessToolTip(QString const& text);
    void disableMenu();

    // ---- accessors
    QLabel* getColorLabel() const;
    QLabel* getPlatofrmLabel() const;
    QLabel* getContentBackground() const;
    // The highlight of a ticked row (transparent: none), drawn under the row's controls.
    void setHighlight(QColor const& colour);
    QColor highlight() const;
    QLabel* getTextLabel() const;
    int labelColor() const override;
    bool dataCurrent() const;
    bool mappedManually() const override;
    bool hasError() const;
    QString getCycleText() const;
    // The badge look of the normal look (status colour) and of the mapping look (by
    // hand or found by a scan), as the style rule it stands for.
    QString getCycleTextStylesheet() const;
    QString getSpecifiedByStylesheet() const;
    // Puts the colour of the normal or of the mapping look on the badge; only the
    // badge is painted again.
    void showNormalBadgeColour();
    void showMappingBadgeColour();
    // The badge look the badge shows now, as a style rule.
    QString badgeStyleSheet() const;
    QString mappingPath() const override;
    QString mappingName() const override;
    int mappingPlatform() const override;
    int mappingSimulator() const override;
    int cycleAndRevision() const override;
    bool buttonBarVisible() const;
    void setButtonBarVisible(bool visible);

signals:
    // The user picked Cancel in the busy menu: {add-on, mapping, command 0}.
    void loadingButtonMenuClicked(CommandInfo info);

private:
    void initializeStyle();
    void onRowBackgroundClicked();
    void onRowCancelTriggered();
    void setBadgeColour(QString const& colour);
    // The busy button with its ring, made the first time a task shows on the row.
    void makeBusyButton();
    // The busy button's Cancel menu, made once.
    void addCancelMenu();
    // The group's name for screen readers, once the name and the simulator are known.
    void updateAccessibleName();
    // The name button and the busy button named after spokenName().
    void nameOwnControls();
    // The status sentence and the failure's text on the badge, in the row's tooltip
    // property of the normal look and in the row's accessible description.
    void showStatusTip();

    QHBoxLayout* m_mainLayout = nullptr;
    QHBoxLayout* m_contentLayout = nullptr;
    QHBoxLayout* m_buttonBarLayout = nullptr;
    QHBoxLayout* m_checkBoxLayout = nullptr;
    QLabel* m_platformLabel = nullptr;
    QLabel* m_simulatorLabel = nullptr;
    QLabel* m_backgroundLabel = nullptr;
    QLabel* m_nameLabel = nullptr;
    QLabel* m_pathLabel = nullptr;
    QToolButton* m_nameButton = nullptr;
    QToolButton* m_busyButton = nullptr;
    CCircularProgressBar* m_ring = nullptr;
    QList<QToolButton*> m_commandButtons;
    QList<QCheckBox*> m_checkBoxes;
    bool m_dataCurrent = false;
    bool m_buttonBarVisible = true;
    bool m_mappedManually = false;
    int m_labelColor = STATUS_NOT_UPDATED;
    QUuid m_simGuid;
    QUuid m_mappingGuid;
    QString m_cycleText;
    // The status as a screen reader says it ("current 1806 rev 1", "error", ...).
    QString m_statusWords;
    // The status sentence of the badge's tooltip, and the last failure's text.
    QString m_statusTip;
    QString m_failure;
    // Colour texts of the two badge looks and of the badge as shown.
    QString m_cycleTextColour;
    QString m_specifiedByColour;
    QString m_badgeColour;
    QString m_mappingPath;
    QString m_name;
    int m_mappingSimulator = 0;
    bool m_nameShared = false;
    int m_cycleAndRevision = 0;
    bool m_saved = false;
    bool m_mapped = false;
    QString m_shownPathText;
    // The folder of the last record applied; revertPath() goes back to it.
    QString m_appliedPath;
    QMenu* m_cancelMenu = nullptr;
    QAction* m_cancelAction = nullptr;
    // The command button whose focus the busy button holds while a task runs.
    QToolButton* m_focusReturn = nullptr;
};
