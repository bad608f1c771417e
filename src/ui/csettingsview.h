#pragma once

#include <QScrollArea>
#include <QString>

#include "ui/csettingsviewpage.h"

// The settings page of the window: the form in a scroll area, a stored snapshot of
// the settings file, the unsaved-change test and the save.
//
// Placeholder with the operations the display chain, the quit prompt and the window
// call; the settings work owns this class and builds it (csettingsview.cpp). Until
// then the form is empty and never holds an unsaved change.
class CSettingsView : public QScrollArea {
    Q_OBJECT
public:
    explicit CSettingsView(QWidget* parent);
    ~CSettingsView() override;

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
    // Writes the record (taking it) and the simulator folders, then settingSaved().
    void saveSettings(CSettingsViewPage::SettingSnapshot* snapshot);
    void saveSimulatorMappings();
    // Shows or hides the rows that need a logged-in user.
    void setUserLoggedIn(bool loggedIn);
    QString notificationSliderText(int value) const;
    QString downloadChunkSliderText(int value) const;

signals:
    void settingSaved();
    void requestSorting(int sorting);

private:
    void initializeStyles();

    CSettingsViewPage* m_page = nullptr;
    CSettingsViewPage::SettingSnapshot* m_snapshot = nullptr;
};
