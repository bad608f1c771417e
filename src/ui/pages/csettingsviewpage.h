#pragma once

#include <QList>
#include <QString>

#include "ui/widgets/cpagebase.h"

class QCheckBox;
class QComboBox;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QSlider;
class QSpinBox;
class QToolButton;

// The settings form: one tall page of titled sections in a four-column grid
// (Account, Software, Index, Backup, Notification, Download Chunks, Interface, Paths,
// Server, Proxy), 40 pixels per grid row. The settings view fills the widgets from
// the settings file and reads them back; the form's own handlers switch the proxy
// fields, pick folders, switch the automatic searches, re-download the data index
// and unregister the account. Nothing reaches the settings file from here except
// through the view's save, the unregistering and a re-download.
//
// Every widget's object name is its member's name ("proxyPasswordEdit").
class CSettingsViewPage : public CPageBase {
    Q_OBJECT
public:
    // Every setting of the form, one field per key. Two records are equal when all
    // fields but autoStart, updateInterval and proxyPassword are.
    struct SettingSnapshot {
        bool autoBackup = false;
        bool removeOldBackup = false;
        QString backupPath;
        bool autoStart = false;
        bool rememberSorting = false;
        int updateInterval = 0;
        QString serverAddress;
        bool enableProxy = false;
        QString proxyAddress;
        int proxyPort = 0;
        bool proxyUseAuth = false;
        bool useTheme = false;
        QString proxyUsername;
        QString proxyPassword;  // plain text; encrypted only on its way into the file
        QString proxyDomain;
        int disabledSimulators = 0;
        int chunkSize = 0;
        QString region;

        bool operator==(SettingSnapshot const& other) const;
    };

    // One simulator's controls; autoSearch is null for the X-Plane rows.
    struct SimulatorControls {
        int simulator = 0;  // ESimulator bit
        QWidget* row = nullptr;
        QLineEdit* pathEdit = nullptr;
        QToolButton* pathButton = nullptr;
        QCheckBox* autoSearch = nullptr;
    };

    explicit CSettingsViewPage(QWidget* parent);
    ~CSettingsViewPage() override;

    // The ten simulators FS9 to XP11, in the form's order.
    QList<SimulatorControls> simulatorControls() const;
    // The controls of one simulator bit; simulator 0 when it has no row.
    SimulatorControls simulatorControls(int simulator) const;
    // The file filter of a simulator's program-file dialog ("" for other bits).
    static QString simulatorFileFilter(int simulator);

    // Fixed height: (grid rows - hiddenRows) x 40.
    void updateHeight(int hiddenRows);

    // Enables the proxy address, port and authentication box (and the credential
    // edits while the authentication box is ticked); disabling unticks the box.
    void onEnableProxyCheckboxChanged(bool enabled);
    // Enables the three credential edits.
    void onProxyAuthCheckboxChanged(bool enabled);
    // Lets the user pick the simulator's program file; its folder goes into the
    // simulator's folder edit and ticks its automatic search.
    void selectSimulatorPath(int simulator);
    // The simulator's stored root into its folder edit.
    void setSimulatorDefaultPath(int simulator);

    QLabel* accountNameLabel = nullptr;
    QLabel* accountHeader = nullptr;
    QToolButton* unregisterButton = nullptr;
    QLabel* softwareHeader = nullptr;
    QLabel* versionLabel = nullptr;
    QLabel* dataRevisionLabel = nullptr;
    QToolButton* redownloadIndexButton = nullptr;
    QLabel* indexHeader = nullptr;
    QToolButton* aboutQtButton = nullptr;
    QLabel* backupHeader = nullptr;
    QCheckBox* autoBackupCheckbox = nullptr;
    QCheckBox* removeOldBackupCheckbox = nullptr;
    QLabel* backupPathLabel = nullptr;
    QLineEdit* backupPathEdit = nullptr;
    QToolButton* backupFolderButton = nullptr;
    QLabel* chunkHeader = nullptr;
    QLabel* chunkMinLabel = nullptr;
    QSlider* chunkSizeSlider = nullptr;
    QLabel* chunkMaxLabel = nullptr;
    QLabel* chunkSizeLabel = nullptr;
    QLabel* notificationHeader = nullptr;
    QLabel* notificationOftenLabel = nullptr;
    QSlider* notificationSlider = nullptr;
    QLabel* notificationNeverLabel = nullptr;
    QLabel* notificationLabel = nullptr;
    QLabel* languageLabel = nullptr;
    QCheckBox* rememberSortingCheckbox = nullptr;
    QComboBox* languageCombo = nullptr;
    QLabel* interfaceHeader = nullptr;
    QCheckBox* themeCheckbox = nullptr;
    QLabel* pathsHeader = nullptr;

    QWidget* fs9Row = nullptr;
    QHBoxLayout* fs9RowLayout = nullptr;
    QLabel* fs9Label = nullptr;
    QLineEdit* fs9PathEdit = nullptr;
    QToolButton* fs9PathButton = nullptr;
    QCheckBox* fs9AutoSearchCheckbox = nullptr;
    QWidget* fsxRow = nullptr;
    QHBoxLayout* fsxRowLayout = nullptr;
    QLabel* fsxLabel = nullptr;
    QLineEdit* fsxPathEdit = nullptr;
    QToolButton* fsxPathButton = nullptr;
    QCheckBox* fsxAutoSearchCheckbox = nullptr;
    QWidget* fsxsRow = nullptr;
    QHBoxLayout* fsxsRowLayout = nullptr;
    QLabel* fsxsLabel = nullptr;
    QLineEdit* fsxsPathEdit = nullptr;
    QToolButton* fsxsPathButton = nullptr;
    QCheckBox* fsxsAutoSearchCheckbox = nullptr;
    QWidget* p3dRow = nullptr;
    QHBoxLayout* p3dRowLayout = nullptr;
    QLabel* p3dLabel = nullptr;
    QLineEdit* p3dPathEdit = nullptr;
    QToolButton* p3dPathButton = nullptr;
    QCheckBox* p3dAutoSearchCheckbox = nullptr;
    QWidget* p32Row = nullptr;
    QHBoxLayout* p32RowLayout = nullptr;
    QLabel* p32Label = nullptr;
    QLineEdit* p32PathEdit = nullptr;
    QToolButton* p32PathButton = nullptr;
    QCheckBox* p32AutoSearchCheckbox = nullptr;
    QWidget* p33Row = nullptr;
    QHBoxLayout* p33RowLayout = nullptr;
    QLabel* p33Label = nullptr;
    QLineEdit* p33PathEdit = nullptr;
    QToolButton* p33PathButton = nullptr;
    QCheckBox* p33AutoSearchCheckbox = nullptr;
    QWidget* p34Row = nullptr;
    QHBoxLayout* p34RowLayout = nullptr;
    QLabel* p34Label = nullptr;
    QLineEdit* p34PathEdit = nullptr;
    QToolButton* p34PathButton = nullptr;
    QCheckBox* p34AutoSearchCheckbox = nullptr;
    QWidget* xp9Row = nullptr;
    QHBoxLayout* xp9RowLayout = nullptr;
    QLabel* xp9Label = nullptr;
    QLineEdit* xp9PathEdit = nullptr;
    QToolButton* xp9PathButton = nullptr;
    QWidget* xp10Row = nullptr;
    QHBoxLayout* xp10RowLayout = nullptr;
    QLabel* xp10Label = nullptr;
    QLineEdit* xp10PathEdit = nullptr;
    QToolButton* xp10PathButton = nullptr;
    QWidget* xp11Row = nullptr;
    QHBoxLayout* xp11RowLayout = nullptr;
    QLabel* xp11Label = nullptr;
    QLineEdit* xp11PathEdit = nullptr;
    QToolButton* xp11PathButton = nullptr;

    QLabel* serverHeader = nullptr;
    QLabel* serverUrlLabel = nullptr;
    QComboBox* serverUrlCombo = nullptr;
    QLabel* regionLabel = nullptr;
    QComboBox* regionCombo = nullptr;
    QLabel* proxyHeader = nullptr;
    QCheckBox* proxyCheckbox = nullptr;
    QLabel* proxyUrlLabel = nullptr;
    QLineEdit* proxyUrlEdit = nullptr;
    QLabel* proxyPortLabel = nullptr;
    QSpinBox* proxyPortSpinBox = nullptr;
    QCheckBox* proxyAuthCheckbox = nullptr;
    QLabel* proxyUsernameLabel = nullptr;
    QLineEdit* proxyUsernameEdit = nullptr;
    QLabel* proxyPasswordLabel = nullptr;
    QLineEdit* proxyPasswordEdit = nullptr;
    QLabel* proxyDomainLabel = nullptr;
    QLineEdit* proxyDomainEdit = nullptr;
    QGridLayout* gridLayout = nullptr;
    QLabel* indentLabel = nullptr;

private:
    void initializeStyles();
    // One builder per section of the form, top to bottom.
    void buildAccountSection();
    void buildSoftwareSection();
    void buildIndexSection();
    void buildBackupSection();
    void buildNotificationSection();
    void buildChunkSection();
    void buildInterfaceSection();
    void buildPathsSection();
    void buildServerSection();
    void buildProxySection();
    void borderButtons();
    // The section builders' parts: named, styled and placed in the grid.
    void place(QWidget* widget, int row, int column, int span);
    QLabel* label(char const* name, QString const& text, QString const& style);
    QCheckBox* checkBox(char const* name, QString const& text);
    QLineEdit* lineEdit(char const* name);
    QComboBox* combo(char const* name);
    // Builds one simulator's folder row (and, with an auto-search member, its box in
    // the row below).
    void buildSimulatorRow(char const* prefix, QString const& caption, int row, QWidget*& rowWidget,
                           QHBoxLayout*& rowLayout, QLabel*& label, QLineEdit*& pathEdit, QToolButton*& pathButton,
                           QCheckBox** autoSearch);
    void connectControls();

    // Handlers of the form's controls (cpp: settings form actions).
    void onProxyEnableStateChanged(int state);
    void onProxyAuthStateChanged(int state);
    void onBackupFolderClicked();
    void onSimulatorPathClicked(int simulator);
    void onAutoSearchClicked(int simulator);
    void onUnregisterAccountClicked();
    void onAboutQtClicked();
    void onRedownloadIndexClicked();
};
