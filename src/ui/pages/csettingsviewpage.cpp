// The settings form: its widgets, the grid they stand in, the page's height and the
// connections to its handlers (csettingsviewpage_actions.cpp).

#include "ui/pages/csettingsviewpage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>

#include "foundation/cioutils.h"
#include "foundation/ctranslator.h"
#include "session/cinitializer.h"
#include "ui/widgets/cwindowaccess.h"
#include "ui/widgets/cwindowcombobox.h"
#include "ui/widgets/viewstylesheets.h"

namespace {

// An average rather than the real height of each row: a simulator row is 42 pixels high and a
// caption is lower. Only updateHeight() uses it, to turn a number of grid rows into the page's
// height.
const int kRowHeight = 40;

// The sheets here select by widget type, so a rule reaches widgets of that class and their
// descendants of that class. Section titles use 16 pixels, everything else 13.
QString titleStyle() {
    return QStringLiteral("QLabel { font-size: 16px; }");
}
QString textStyle() {
    return QStringLiteral("QLabel { font-size: 13px; }");
}
QString boxStyle() {
    return QStringLiteral("QCheckBox { font-size: 13px; }");
}
QString spinStyle() {
    return QStringLiteral("QSpinBox { border-radius: 4px; border: 1px solid #A0A0A0; font-size: 13px; height: 32px;}");
}
// Once a sheet sets a combo box's border, Qt stops drawing its native parts, so the sheet also has
// to supply the drop-down strip and the arrow image. The :on rule moves the arrow by one pixel
// while the list is open.
QString comboStyle() {
    return QStringLiteral(
        "QComboBox { border: 1px solid gray; border-radius: 4px; height:32px; font-size: 13px; } "
        "QComboBox::down-arrow { image: url(:/main/images/ddn.png);background:white; } "
        "QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: top right; width: 15px; "
        "border-left-width: 1px; border-left-color: darkgray; border-left-style: solid; border-top-right-radius: "
        "3px; border-bottom-right-radius: 3px; } QComboBox::down-arrow:on {top: 1px; left: 1px; }");
}

// The edition the version line names, on every platform.
QString editionLabel() {
    return QStringLiteral("Mac (Beta)");
}

// A template so that the caller gets its own type back: named(new QSlider(...), "x") is still a
// QSlider*, where a plain QObject* parameter would lose it. The name is copied into a QString, so
// the char pointer need not outlive the call.
template <typename T>
T* named(T* object, char const* name) {
    object->setObjectName(QLatin1String(name));
    return object;
}

}  // namespace

// Builds the whole form at once, so the widget members can be used as soon as the constructor
// returns. The one exception is the X-Plane rows, which have no automatic search box.
CSettingsViewPage::CSettingsViewPage(QWidget* parent) : CPageBase(parent) {
    initializeStyles();
}

CSettingsViewPage::~CSettingsViewPage() = default;

// The form's parts, each with its object name and style, and their place in the grid.
void CSettingsViewPage::place(QWidget* widget, int row, int column, int span) {
    gridLayout->addWidget(widget, row, column, 1, span);
}

// The accessible name is set only where trimming changes the text: "Path " is shown with its blank
// and named "Path", while "URL" needs no name of its own. An empty caption equals its trimmed self
// and gets none.
QLabel* CSettingsViewPage::label(char const* name, QString const& text, QString const& style) {
    auto* created = named(new QLabel(text, this), name);
    created->setStyleSheet(style);
    // The blanks around a caption space it on screen; a screen reader hears the words.
    if (text.trimmed() != text) created->setAccessibleName(text.trimmed());
    return created;
}

QCheckBox* CSettingsViewPage::checkBox(char const* name, QString const& text) {
    auto* box = named(new QCheckBox(text, this), name);
    box->setStyleSheet(boxStyle());
    return box;
}

QLineEdit* CSettingsViewPage::lineEdit(char const* name) {
    auto* edit = named(new QLineEdit(this), name);
    edit->setStyleSheet(formEditStylesheet());
    return edit;
}

// Makes a CWindowComboBox but hands it out as a QComboBox, the type the members have. The 320
// pixels match the chunk slider and the proxy edits, so the fields of column 2 line up.
QComboBox* CSettingsViewPage::combo(char const* name) {
    auto* box = named(new CWindowComboBox(this), name);
    box->setStyleSheet(comboStyle());
    box->setFixedWidth(320);
    return box;
}

// The order matters. The grid comes first because every builder places widgets in it.
// borderButtons() and connectControls() come after all the sections, since they dereference the
// buttons that the sections create, and updateHeight() needs the final number of grid rows.
void CSettingsViewPage::initializeStyles() {
    gridLayout = named(new QGridLayout(this), "gridLayout");
    buildAccountSection();
    buildSoftwareSection();
    buildIndexSection();
    buildBackupSection();
    buildNotificationSection();
    buildChunkSection();
    buildInterfaceSection();
    buildPathsSection();
    buildServerSection();
    buildProxySection();
    borderButtons();

    setFixedWidth(550);
    // No rows are taken off at the start. The last row placed is 51, so the grid has 52 rows and
    // the page is 52 x 40 = 2080 pixels high.
    updateHeight(0);
    connectControls();
    // A new check box is unticked, and stateChanged is emitted only on a real change, so no signal
    // would bring the proxy fields into line with it. The handler is therefore called directly,
    // once, with the box's present state.
    onEnableProxyCheckboxChanged(proxyCheckbox->checkState() != Qt::Unchecked);
    // Read after the call above, because disabling the proxy also unticks the authentication box.
    // Taken earlier, the value could leave the credential edits enabled under a disabled proxy.
    const bool credentials = proxyAuthCheckbox->checkState() != Qt::Unchecked;
    proxyUsernameEdit->setEnabled(credentials);
    proxyPasswordEdit->setEnabled(credentials);
    proxyDomainEdit->setEnabled(credentials);

    // Gives the page's background role a white of alpha 0, so the page paints no background of its
    // own and what lies behind it shows through.
    QPalette clear = palette();
    clear.setBrush(QPalette::All, backgroundRole(), QBrush(QColor(255, 255, 255, 0), Qt::SolidPattern));
    setPalette(clear);
}

// Sets the pattern the other sections follow: the header starts in column 0 and spans all four
// columns, and the content starts in column 1, behind the indent.
void CSettingsViewPage::buildAccountSection() {
    accountHeader = label("accountHeader", QStringLiteral("Account"), titleStyle());
    place(accountHeader, 0, 0, 4);
    indentLabel = label("indentLabel", QString(), textStyle());
    // Column 0 otherwise holds only widgets that span several columns, so this one label fixes the
    // indent for every section. Removing it would let the column collapse.
    indentLabel->setFixedWidth(32);  // keeps column 0 a 32-pixel indent
    place(indentLabel, 1, 0, 1);
    accountNameLabel = label("accountNameLabel", QStringLiteral("[ACCOUNT_NAME]"), textStyle());
    place(accountNameLabel, 1, 1, 3);
    unregisterButton = named(new QToolButton(this), "unregisterButton");
    unregisterButton->setText(QStringLiteral("Unregister Account"));
    unregisterButton->setIcon(QIcon(QPixmap(QStringLiteral(":/main/images/unlink-account.png"))));
    unregisterButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    unregisterButton->setToolTip(tr("Unregister your account from this computer"));
    unregisterButton->setAutoRaise(true);
    unregisterButton->setCursor(Qt::PointingHandCursor);
    unregisterButton->setFixedSize(192, 32);
    place(unregisterButton, 2, 1, 3);
}

void CSettingsViewPage::buildSoftwareSection() {
    softwareHeader = label("softwareHeader", tr("Software"), titleStyle());
    place(softwareHeader, 3, 0, 4);
    // The two-argument arg() fills both markers in one pass: %0 takes the version and %1 the
    // edition. Two chained calls would also replace a marker that happened to stand inside the
    // version text.
    versionLabel = label(
        "versionLabel",
        tr("You are running Aerovanta Cyclevane v %0 for %1.").arg(CInitializer::programVersion(), editionLabel()),
        textStyle());
    // The page has a fixed width of 550 pixels, so a long version line has to wrap rather than be
    // cut off.
    versionLabel->setWordWrap(true);
    place(versionLabel, 4, 1, 3);
    aboutQtButton = named(new QToolButton(this), "aboutQtButton");
    aboutQtButton->setText(QStringLiteral("This software uses Qt"));
    place(aboutQtButton, 5, 1, 3);
}

void CSettingsViewPage::buildIndexSection() {
    indexHeader = label("indexHeader", QStringLiteral("Index"), titleStyle());
    place(indexHeader, 6, 0, 4);
    // Starts empty and stays so here; the builder only reserves row 7 for the text. It spans
    // columns 1 and 2, unlike the three columns of the other full-width lines.
    dataRevisionLabel = label("dataRevisionLabel", QString(), textStyle());
    dataRevisionLabel->setWordWrap(true);
    place(dataRevisionLabel, 7, 1, 2);
    redownloadIndexButton = named(new QToolButton(this), "redownloadIndexButton");
    redownloadIndexButton->setText(QStringLiteral("Re-download data index"));
    redownloadIndexButton->setToolTip(tr("Redownload Data Index"));
    place(redownloadIndexButton, 8, 1, 3);
}

void CSettingsViewPage::buildBackupSection() {
    backupHeader = label("backupHeader", tr("Backup"), titleStyle());
    place(backupHeader, 9, 0, 4);
    autoBackupCheckbox = checkBox("autoBackupCheckbox", tr("Always backup before update"));
    place(autoBackupCheckbox, 10, 1, 3);
    removeOldBackupCheckbox =
        checkBox("removeOldBackupCheckbox", tr("Automatic backup cleanup - keep 5 latest backups per addon"));
    place(removeOldBackupCheckbox, 11, 1, 3);
    backupPathLabel = label("backupPathLabel", tr("Path "), textStyle());
    place(backupPathLabel, 12, 1, 1);
    backupPathEdit = lineEdit("backupPathEdit");
    // The visible caption is just "Path", which says little when read out away from its section
    // title, so the edit carries a fuller name. The proxy edits and the server combo are named for
    // the same reason.
    backupPathEdit->setAccessibleName(tr("Backup path"));
    backupPathLabel->setBuddy(backupPathEdit);
    place(backupPathEdit, 12, 2, 1);
    backupFolderButton = named(new QToolButton(this), "backupFolderButton");
    backupFolderButton->setIcon(QIcon(QPixmap(QStringLiteral(":/main/images/folder.png"))));
    backupFolderButton->setToolTip(tr("Open location"));
    backupFolderButton->setAccessibleName(tr("Open location"));
    place(backupFolderButton, 12, 3, 1);
}

// Built and hidden; its rows still count in the page's height.
void CSettingsViewPage::buildNotificationSection() {
    notificationHeader = label("notificationHeader", tr("Notification"), titleStyle());
    place(notificationHeader, 13, 0, 4);
    notificationOftenLabel = label("notificationOftenLabel", tr(" Often "), textStyle());
    place(notificationOftenLabel, 14, 1, 1);
    // Nine positions, 1 to 9, between the captions "Often" and "Never". The value is a position on
    // that scale; the text for it goes into notificationLabel below.
    notificationSlider = named(new QSlider(Qt::Horizontal, this), "notificationSlider");
    notificationSlider->setRange(1, 9);
    notificationSlider->setValue(1);
    notificationSlider->setAccessibleName(tr("Update notification interval"));
    place(notificationSlider, 14, 2, 1);
    notificationNeverLabel = label("notificationNeverLabel", tr(" Never "), textStyle());
    place(notificationNeverLabel, 14, 3, 1);
    notificationLabel = label("notificationLabel", QString(), textStyle());
    place(notificationLabel, 15, 1, 3);
    // The casts give the braced list a single element type; with the mixed pointer types the
    // compiler could not deduce one. An explicit setVisible(false) also outlasts the page being
    // shown, so these five widgets stay hidden until something shows them by name. Rows 13 to 15
    // account for 3 x 40 = 120 pixels of the page's height.
    for (QWidget* widget : {static_cast<QWidget*>(notificationHeader), static_cast<QWidget*>(notificationOftenLabel),
                            static_cast<QWidget*>(notificationSlider), static_cast<QWidget*>(notificationNeverLabel),
                            static_cast<QWidget*>(notificationLabel)})
        widget->setVisible(false);
}

void CSettingsViewPage::buildChunkSection() {
    chunkHeader = label("chunkHeader", tr("Download Chunks"), titleStyle());
    place(chunkHeader, 16, 0, 4);
    chunkMinLabel = label("chunkMinLabel", tr(" 512 KB "), textStyle());
    place(chunkMinLabel, 17, 1, 1);
    chunkSizeSlider = named(new QSlider(Qt::Horizontal, this), "chunkSizeSlider");
    // The value is a step from 0 to 40, not a size in KB; the two end captions only tell the user
    // which sizes the ends stand for. Changing the range means changing the captions and the
    // conversion of steps to sizes with it.
    chunkSizeSlider->setRange(0, 40);
    chunkSizeSlider->setValue(0);
    // Grid columns share their width between rows, so this also keeps column 2 at least 320 pixels
    // wide for fields without a fixed width, such as the backup folder edit.
    chunkSizeSlider->setFixedWidth(320);
    chunkSizeSlider->setAccessibleName(tr("Download chunk size"));
    place(chunkSizeSlider, 17, 2, 1);
    chunkMaxLabel = label("chunkMaxLabel", tr(" 3 MB "), textStyle());
    place(chunkMaxLabel, 17, 3, 1);
    chunkSizeLabel = label("chunkSizeLabel", QString(), textStyle());
    place(chunkSizeLabel, 18, 1, 3);
}

void CSettingsViewPage::buildInterfaceSection() {
    interfaceHeader = label("interfaceHeader", QStringLiteral("Interface"), titleStyle());
    place(interfaceHeader, 19, 0, 4);
    languageLabel = label("languageLabel", tr("Language "), textStyle());
    place(languageLabel, 20, 1, 1);
    languageCombo = combo("languageCombo");
    languageCombo->addItem(QStringLiteral("English"));
    languageCombo->setAccessibleName(tr("Language"));
    languageLabel->setBuddy(languageCombo);
    place(languageCombo, 20, 2, 2);
    themeCheckbox = checkBox("themeCheckbox", QStringLiteral("Enable Cockpit visual theme"));
    place(themeCheckbox, 21, 1, 3);
    rememberSortingCheckbox = checkBox("rememberSortingCheckbox", tr("Remember addon sorting"));
    place(rememberSortingCheckbox, 22, 1, 3);
}

// Each simulator passes its own members by reference and the row builder fills them in. A
// simulator with an automatic search takes two grid rows, its folder and then the box, so FS9 to
// Prepar3D v4 start at 24, 26 and so on to 36. The X-Plane rows pass nullptr, take one row each,
// 38 to 40, and leave 41 for the server header. Adding a simulator moves every row number after
// it.
void CSettingsViewPage::buildPathsSection() {
    pathsHeader = label("pathsHeader", tr("Paths"), titleStyle());
    place(pathsHeader, 23, 0, 4);
    buildSimulatorRow("fs9", QStringLiteral("Flight Simulator 9"), 24, fs9Row, fs9RowLayout, fs9Label, fs9PathEdit,
                      fs9PathButton, &fs9AutoSearchCheckbox);
    buildSimulatorRow("fsx", QStringLiteral("Flight Simulator X"), 26, fsxRow, fsxRowLayout, fsxLabel, fsxPathEdit,
                      fsxPathButton, &fsxAutoSearchCheckbox);
    buildSimulatorRow("fsxs", QStringLiteral("FSX Steam"), 28, fsxsRow, fsxsRowLayout, fsxsLabel, fsxsPathEdit,
                      fsxsPathButton, &fsxsAutoSearchCheckbox);
    buildSimulatorRow("p3d", QStringLiteral("Prepar3D"), 30, p3dRow, p3dRowLayout, p3dLabel, p3dPathEdit, p3dPathButton,
                      &p3dAutoSearchCheckbox);
    buildSimulatorRow("p32", QStringLiteral("Prepar3D v2"), 32, p32Row, p32RowLayout, p32Label, p32PathEdit,
                      p32PathButton, &p32AutoSearchCheckbox);
    buildSimulatorRow("p33", QStringLiteral("Prepar3D v3"), 34, p33Row, p33RowLayout, p33Label, p33PathEdit,
                      p33PathButton, &p33AutoSearchCheckbox);
    buildSimulatorRow("p34", QStringLiteral("Prepar3D v4"), 36, p34Row, p34RowLayout, p34Label, p34PathEdit,
                      p34PathButton, &p34AutoSearchCheckbox);
    buildSimulatorRow("xp9", QStringLiteral("X-Plane 9"), 38, xp9Row, xp9RowLayout, xp9Label, xp9PathEdit,
                      xp9PathButton, nullptr);
    buildSimulatorRow("xp10", QStringLiteral("X-Plane 10"), 39, xp10Row, xp10RowLayout, xp10Label, xp10PathEdit,
                      xp10PathButton, nullptr);
    buildSimulatorRow("xp11", QStringLiteral("X-Plane 11"), 40, xp11Row, xp11RowLayout, xp11Label, xp11PathEdit,
                      xp11PathButton, nullptr);
}

void CSettingsViewPage::buildServerSection() {
    serverHeader = label("serverHeader", QStringLiteral("Server"), titleStyle());
    place(serverHeader, 41, 0, 4);
    serverUrlLabel = label("serverUrlLabel", tr("URL"), textStyle());
    place(serverUrlLabel, 42, 1, 1);
    serverUrlCombo = combo("serverUrlCombo");
    // Lets the user type an address that is not in the list. A QComboBox has a line edit only once
    // it is editable, so this has to come before the CWindowAccess call, which concerns that edit
    // field.
    serverUrlCombo->setEditable(true);
    serverUrlCombo->setAccessibleName(tr("Server URL"));
    serverUrlLabel->setBuddy(serverUrlCombo);
    CWindowAccess::editFieldNamedAsChooser(serverUrlCombo);
    serverUrlCombo->addItem(CIOUtils::Path::defaultServerUrl());
    // On an editable combo this sets the text of the edit field and adds no item, so the list
    // keeps its single default entry.
    serverUrlCombo->setCurrentText(CIOUtils::Path::defaultServerUrl());
    place(serverUrlCombo, 42, 2, 2);
    regionLabel = label("regionLabel", tr("Download Region"), textStyle());
    place(regionLabel, 43, 1, 1);
    regionCombo = combo("regionCombo");
    regionCombo->setEditable(false);
    regionCombo->setAccessibleName(tr("Download region"));
    regionLabel->setBuddy(regionCombo);
    regionCombo->setInsertPolicy(QComboBox::InsertAlphabetically);
    place(regionCombo, 43, 2, 2);
}

void CSettingsViewPage::buildProxySection() {
    proxyHeader = label("proxyHeader", tr("Proxy"), titleStyle());
    place(proxyHeader, 44, 0, 4);
    proxyCheckbox = checkBox("proxyCheckbox", tr("&Use custom proxy server settings"));
    place(proxyCheckbox, 45, 1, 3);
    proxyUrlLabel = label("proxyUrlLabel", tr("URL"), textStyle());
    place(proxyUrlLabel, 46, 1, 1);
    proxyUrlEdit = lineEdit("proxyUrlEdit");
    proxyUrlEdit->setFixedWidth(320);
    proxyUrlEdit->setAccessibleName(tr("Proxy URL"));
    proxyUrlLabel->setBuddy(proxyUrlEdit);
    place(proxyUrlEdit, 46, 2, 1);
    proxyPortLabel = label("proxyPortLabel", tr("Port"), textStyle());
    place(proxyPortLabel, 47, 1, 1);
    proxyPortSpinBox = named(new QSpinBox(this), "proxyPortSpinBox");
    // The range covers the usable TCP ports. The spin box clamps what it is given: the 0 that a
    // default-made SettingSnapshot holds as its port would appear as 1, not as 0.
    proxyPortSpinBox->setRange(1, 65535);
    proxyPortSpinBox->setValue(80);
    proxyPortSpinBox->setButtonSymbols(QAbstractSpinBox::NoButtons);
    proxyPortSpinBox->setStyleSheet(spinStyle());
    proxyPortSpinBox->setMaximumWidth(100);
    proxyPortSpinBox->setFixedHeight(32);
    proxyPortSpinBox->setAccessibleName(tr("Proxy port"));
    proxyPortLabel->setBuddy(proxyPortSpinBox);
    place(proxyPortSpinBox, 47, 2, 1);
    proxyAuthCheckbox = checkBox("proxyAuthCheckbox", tr("Proxy server requires authentication"));
    place(proxyAuthCheckbox, 48, 1, 3);
    proxyUsernameLabel = label("proxyUsernameLabel", tr("Username"), textStyle());
    place(proxyUsernameLabel, 49, 1, 1);
    proxyUsernameEdit = lineEdit("proxyUsernameEdit");
    proxyUsernameEdit->setFixedWidth(320);
    proxyUsernameEdit->setAccessibleName(tr("Proxy user name"));
    proxyUsernameLabel->setBuddy(proxyUsernameEdit);
    place(proxyUsernameEdit, 49, 2, 1);
    proxyPasswordLabel = label("proxyPasswordLabel", tr("Password"), textStyle());
    place(proxyPasswordLabel, 50, 1, 1);
    proxyPasswordEdit = lineEdit("proxyPasswordEdit");
    proxyPasswordEdit->setFixedWidth(320);
    // The characters can be read while the user is typing and are masked otherwise. The widget's
    // text() is the plain password in either state.
    proxyPasswordEdit->setEchoMode(QLineEdit::PasswordEchoOnEdit);
    proxyPasswordEdit->setAccessibleName(tr("Proxy password"));
    proxyPasswordLabel->setBuddy(proxyPasswordEdit);
    place(proxyPasswordEdit, 50, 2, 1);
    proxyDomainLabel = label("proxyDomainLabel", tr("Domain"), textStyle());
    place(proxyDomainLabel, 51, 1, 1);
    proxyDomainEdit = lineEdit("proxyDomainEdit");
    proxyDomainEdit->setFixedWidth(320);
    proxyDomainEdit->setAccessibleName(tr("Proxy domain"));
    proxyDomainLabel->setBuddy(proxyDomainEdit);
    place(proxyDomainEdit, 51, 2, 1);
}

// The bordered buttons: a thin rounded frame over the button that vanishes under
// the pointer.
void CSettingsViewPage::borderButtons() {
    auto border = [](QToolButton* button, int width) {
        button->setAutoRaise(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setFixedSize(width, 32);
        // The frame is a child of the button, so it moves with it and is deleted with it. A plain
        // QLabel ignores mouse presses, which then pass on to the button underneath, so the frame
        // does not block clicks.
        auto* frame = new QLabel(button);
        frame->setObjectName(button->objectName() + QStringLiteral("Frame"));
        // One pixel stays free above and below: the frame is 30 pixels high from y = 1, inside a
        // button of 32.
        frame->setGeometry(0, 1, width, 30);
        frame->setStyleSheet(borderedButtonFrameStylesheet());
    };
    border(aboutQtButton, 192);
    border(redownloadIndexButton, 192);
    border(backupFolderButton, 32);
    for (SimulatorControls const& simulator : simulatorControls()) {
        border(simulator.pathButton, 32);
        simulator.pathButton->setStyleSheet(borderedButtonFrameStylesheet());
    }
}

// The prefix makes the object names: "fs9" gives "fs9Row", "fs9PathEdit" and so on, which must
// match the member names the caller passes. The caption is used both on screen and in the
// accessible names, so "Prepar3D v2" yields "Prepar3D v2 folder".
void CSettingsViewPage::buildSimulatorRow(char const* prefix, QString const& caption, int row, QWidget*& rowWidget,
                                          QHBoxLayout*& rowLayout, QLabel*& label, QLineEdit*& pathEdit,
                                          QToolButton*& pathButton, QCheckBox** autoSearch) {
    const QString name = QLatin1String(prefix);
    // Label, edit and button are children of this row widget, not of the page, so showing or
    // hiding the row takes all three along.
    rowWidget = new QWidget(this);
    rowWidget->setObjectName(name + QStringLiteral("Row"));
    rowWidget->setFixedHeight(42);
    rowWidget->setContentsMargins(0, 0, 0, 0);
    rowLayout = new QHBoxLayout(rowWidget);
    rowLayout->setObjectName(name + QStringLiteral("RowLayout"));
    rowLayout->setContentsMargins(0, 0, 0, 0);

    // Inside this method, label is the reference parameter and hides the label() helper, so the
    // caption is set up by hand.
    label = new QLabel(caption, rowWidget);
    label->setObjectName(name + QStringLiteral("Label"));
    label->setStyleSheet(textStyle());
    label->setFixedWidth(120);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // No width is set: the edit takes what the 120-pixel label and the 32-pixel button leave in
    // the row.
    pathEdit = new QLineEdit(rowWidget);
    pathEdit->setObjectName(name + QStringLiteral("PathEdit"));
    pathEdit->setStyleSheet(formEditStylesheet());
    pathEdit->setFixedHeight(30);
    pathEdit->setAccessibleName(tr("%0 folder").arg(caption));
    label->setBuddy(pathEdit);
    pathButton = new QToolButton(rowWidget);
    pathButton->setObjectName(name + QStringLiteral("PathButton"));
    pathButton->setIcon(QIcon(QPixmap(QStringLiteral(":/main/images/folder.png"))));
    pathButton->setAccessibleName(tr("Choose %0 folder").arg(caption));
    rowLayout->addWidget(label, 0);
    rowLayout->addWidget(pathEdit, 0);
    rowLayout->addWidget(pathButton, 0);
    gridLayout->addWidget(rowWidget, row, 0, 1, 4);

    // Nothing is written through the pointer for an X-Plane row, which has none;
    // simulatorControls() reports a null box for these.
    if (!autoSearch) return;
    // The box belongs to the page and stands in the grid row below, so hiding the folder row does
    // not hide it. Code that hides a simulator has to hide both, and count two rows for
    // updateHeight().
    auto* box = new QCheckBox(QStringLiteral("&Enable automatic search for this simulator"), this);
    box->setObjectName(name + QStringLiteral("AutoSearchCheckbox"));
    // Seven boxes of the same text: the name says which simulator.
    box->setAccessibleName(tr("Enable automatic search for %0").arg(caption));
    // The appended rule sets only margins, so it adds to the font rule of boxStyle() instead of
    // replacing it.
    box->setStyleSheet(boxStyle() + QStringLiteral("QCheckBox { margin-left: 20px; margin-bottom: 10px; }"));
    gridLayout->addWidget(box, row + 1, 2, 1, 2);
    *autoSearch = box;
}

// Must run once, after every control exists; a second run would make each handler fire twice. The
// sender doubles as the context object, so a connection ends with its control.
void CSettingsViewPage::connectControls() {
    connect(unregisterButton, &QToolButton::clicked, unregisterButton, [this] { onUnregisterAccountClicked(); });
    // stateChanged is also emitted when code ticks or unticks the box, so filling the form from
    // the stored settings switches the dependent fields too. Setting a box to the state it already
    // has emits nothing.
    connect(proxyCheckbox, &QCheckBox::stateChanged, proxyCheckbox,
            [this](int state) { onProxyEnableStateChanged(state); });
    connect(proxyAuthCheckbox, &QCheckBox::stateChanged, proxyAuthCheckbox,
            [this](int state) { onProxyAuthStateChanged(state); });
    connect(backupFolderButton, &QToolButton::clicked, backupFolderButton, [this] { onBackupFolderClicked(); });
    const QList<SimulatorControls> simulators = simulatorControls();
    for (SimulatorControls const& simulator : simulators) {
        // Copied out so that the lambda captures a plain int by value; the loop's reference does
        // not outlive the iteration, while the lambda lives as long as the connection.
        const int bit = simulator.simulator;
        connect(simulator.pathButton, &QToolButton::clicked, simulator.pathButton,
                [this, bit] { onSimulatorPathClicked(bit); });
    }
    // Clicks only: ticking a box from code runs nothing.
    for (SimulatorControls const& simulator : simulators) {
        if (!simulator.autoSearch) continue;
        const int bit = simulator.simulator;
        connect(simulator.autoSearch, &QCheckBox::clicked, simulator.autoSearch,
                [this, bit] { onAutoSearchClicked(bit); });
    }
    connect(aboutQtButton, &QToolButton::clicked, aboutQtButton, [this] { onAboutQtClicked(); });
    connect(redownloadIndexButton, &QToolButton::clicked, redownloadIndexButton,
            [this] { onRedownloadIndexClicked(); });
}

// Builds a new list of the member pointers on each call, in the field order of SimulatorControls.
// Before buildPathsSection() has run the pointers would be null. The simulators' loops go through
// this list, so a new simulator needs an entry here besides its row.
QList<CSettingsViewPage::SimulatorControls> CSettingsViewPage::simulatorControls() const {
    return {
        {SIM_FS9, fs9Row, fs9PathEdit, fs9PathButton, fs9AutoSearchCheckbox},
        {SIM_FSX, fsxRow, fsxPathEdit, fsxPathButton, fsxAutoSearchCheckbox},
        {SIM_FSXS, fsxsRow, fsxsPathEdit, fsxsPathButton, fsxsAutoSearchCheckbox},
        {SIM_P3D, p3dRow, p3dPathEdit, p3dPathButton, p3dAutoSearchCheckbox},
        {SIM_P32, p32Row, p32PathEdit, p32PathButton, p32AutoSearchCheckbox},
        {SIM_P33, p33Row, p33PathEdit, p33PathButton, p33AutoSearchCheckbox},
        {SIM_P34, p34Row, p34PathEdit, p34PathButton, p34AutoSearchCheckbox},
        {SIM_XP9, xp9Row, xp9PathEdit, xp9PathButton, nullptr},
        {SIM_XP10, xp10Row, xp10PathEdit, xp10PathButton, nullptr},
        {SIM_XP11, xp11Row, xp11PathEdit, xp11PathButton, nullptr},
    };
}

// Compares for equality rather than testing bits, so a mask of several simulators finds nothing.
// The result for no match has null pointers throughout; check simulator for 0 before using any of
// them.
CSettingsViewPage::SimulatorControls CSettingsViewPage::simulatorControls(int simulator) const {
    for (SimulatorControls const& controls : simulatorControls())
        if (controls.simulator == simulator) return controls;
    // A default-made record: simulator 0 and four null pointers.
    return SimulatorControls();
}

// Qt separates the filters at ";;" and starts with the first. All four Prepar3D entries match the
// same file name, so the filter cannot tell the versions apart. The Steam entry alone offers no
// "Any File", so only FSX.exe can be picked there. X-Plane is chosen as a macOS .app bundle.
QString CSettingsViewPage::simulatorFileFilter(int simulator) {
    switch (simulator) {
        case SIM_FS9:
            return QStringLiteral("Flight Simulator 9 Executable (fs9.exe);;Any File (*)");
        case SIM_FSX:
            return QStringLiteral("Flight Simulator X Executable (fsx.exe);;Any File (*)");
        case SIM_FSXS:
            return QStringLiteral("Flight Simulator X Steam Executable (FSX.exe)");
        case SIM_P3D:
            return QStringLiteral("Prepar3D Executable (Prepar3D.exe);;Any File (*)");
        case SIM_P32:
            return QStringLiteral("Prepar3D v2 Executable (Prepar3D.exe);;Any File (*)");
        case SIM_P33:
            return QStringLiteral("Prepar3D v3 Executable (Prepar3D.exe);;Any File (*)");
        case SIM_P34:
            return QStringLiteral("Prepar3D v4 Executable (Prepar3D.exe);;Any File (*)");
        case SIM_XP9:
            return QStringLiteral("X-Plane 9 Executable (*.app);;Any File (*)");
        case SIM_XP10:
            return QStringLiteral("X-Plane 10 Executable (*.app);;Any File (*)");
        case SIM_XP11:
            return QStringLiteral("X-Plane 11 Executable (*.app);;Any File (*)");
        default:
            return QString();
    }
}

// The grid still counts rows whose widgets are hidden, so the caller has to say how many there
// are. With 52 rows and one simulator of two rows hidden, the height is (52 - 2) x 40 = 2000
// pixels. The figure is set afresh each time, so pass the total now hidden, not the change since
// the last call.
void CSettingsViewPage::updateHeight(int hiddenRows) {
    setFixedHeight((gridLayout->rowCount() - hiddenRows) * kRowHeight);
}

// The fields are listed by hand, so a field added to the record has to be added here as well, or
// two records differing only in it will count as equal.
bool CSettingsViewPage::SettingSnapshot::operator==(SettingSnapshot const& other) const {
    // An empty text equals a null one: QString's own equality.
    return autoBackup == other.autoBackup && removeOldBackup == other.removeOldBackup &&
           backupPath == other.backupPath && rememberSorting == other.rememberSorting &&
           serverAddress == other.serverAddress && enableProxy == other.enableProxy &&
           proxyAddress == other.proxyAddress && proxyPort == other.proxyPort && proxyUseAuth == other.proxyUseAuth &&
           useTheme == other.useTheme && proxyUsername == other.proxyUsername && proxyDomain == other.proxyDomain &&
           disabledSimulators == other.disabledSimulators && chunkSize == other.chunkSize && region == other.region;
}
