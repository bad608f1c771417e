#pragma once

#include <QScrollArea>
#include <QString>

#include "ui/pages/csettingsviewpage.h"

// The settings page of the window: the form in a scroll area, a stored snapshot of
// the settings file, the unsaved-change test and the save. Every read and write
// opens "settings.conf" afresh; nothing but the stored snapshot is cached. The page
// never shows or writes the "security" keys, and a save leaves every key it does not
// own as it is.
class CSettingsView : public QScrollArea {
    Q_OBJECT
public:
    explicit CSettingsView(QWidget* parent);
    ~CSettingsView() override;

    CSettingsViewPage* page() const;

    // A new record read from the settings file; the caller owns it.
    CSettingsViewPage::SettingSnapshot* readSnapshot();
    // Replaces the stored snapshot by a fresh read.
    void updateSnapshot();
    // Fills the form from the stored snapshot.
    void readSettings();
    // A new record made from the form; the caller owns it.
    CSettingsViewPage::SettingSnapshot* createSnapshot();
    // The form differs from the settings file.
    bool changed();
    // The same for a record made from the form, which it deletes.
    bool changed(CSettingsViewPage::SettingSnapshot* snapshot);
    // Writes the record (taking it) and the root of every simulator whose folder edit
    // names something that exists (moving that simulator's installed mappings to the
    // new root), then settingSaved(); true then. The proxy password goes into the file
    // encrypted. A backup folder that cannot be created is not saved (see
    // unsavedBackupFolder). A relative backup folder (which the field then takes the
    // focus for) or a file that cannot be written saves nothing: settingSaveFailed(),
    // false, and the page keeps its edits.
    bool saveSettings(CSettingsViewPage::SettingSnapshot* snapshot);
    // The backup folder the last save could not create (and so did not store); empty
    // when it stored the folder or had none to store.
    QString unsavedBackupFolder() const;
    // Shows or hides the rows that need a logged-in user.
    void setUserLoggedIn(bool loggedIn);
    QString notificationSliderText(int value) const;
    QString downloadChunkSliderText(int value) const;

signals:
    void settingSaved();
    // Why nothing was saved, for the user.
    void settingSaveFailed(QString reason);
    void requestSorting(int sorting);

private:
    void initializeStyles();

    CSettingsViewPage* m_page = nullptr;
    CSettingsViewPage::SettingSnapshot* m_snapshot = nullptr;
    QString m_unsavedBackupFolder;
};
