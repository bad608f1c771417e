#include "ui/list/caddnewmappingitem.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QToolButton>
#include <QWheelEvent>
#include <algorithm>

#include "dataindex/cdataindex.h"
#include "foundation/cioutils.h"
#include "foundation/clogger.h"
#include "foundation/ctranslator.h"
#include "ui/widgets/cwindowcombobox.h"
#include "ui/widgets/cwindowtoolbutton.h"
#include "ui/window/cmainwindow.h"

namespace {

const QString kProgramRoot = QStringLiteral("[PROGRAMROOT]");

const QString kChooserStylesheet = QStringLiteral(
    "QComboBox { border: 1px solid gray; border-radius: 2px; height:24px; font-size: 13px; } QComboBox::down-arrow { "
    "image: url(:/main/images/ddn.png);background:white; } QComboBox::drop-down { subcontrol-origin: padding; "
    "subcontrol-position: top right; width: 15px; border-left-width: 1px; border-left-color: darkgray; "
    "border-left-style: solid; border-top-right-radius: 3px; border-bottom-right-radius: 3px; } "
    "QComboBox::down-arrow:on {top: 1px; left: 1px; }");

// A chooser whose choice is taken (`activated`) only when the user makes one: an
// entry picked from its open list, or Enter. Keys that step through it while closed
// (arrows, letters) and the wheel only show another entry, as they would in a list:
// Qt's combo box takes each of those as a choice.
class ChoiceComboBox : public CWindowComboBox {
public:
    using CWindowComboBox::CWindowComboBox;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !isEditable()) {
            event->accept();
            emit activated(currentIndex());
            return;
        }
        const bool stepping = m_stepping;
        m_stepping = true;
        CWindowComboBox::keyPressEvent(event);
        m_stepping = stepping;
    }
    void wheelEvent(QWheelEvent* event) override {
        const bool stepping = m_stepping;
        m_stepping = true;
        CWindowComboBox::wheelEvent(event);
        m_stepping = stepping;
    }

public:
    // Inside a key or wheel step of the closed chooser: what it activates is no choice.
    bool stepping() const { return m_stepping; }

private:
    bool m_stepping = false;
};

template <typename Box = CWindowComboBox>
QComboBox* chooser(QWidget* parent, char const* name) {
    auto* box = new Box(parent);
    box->setObjectName(QLatin1String(name));
    box->setStyleSheet(kChooserStylesheet);
    box->setFixedHeight(32);
    box->setInsertPolicy(QComboBox::InsertAlphabetically);
    return box;
}

// The supported catalogue, which the row reads on the GUI thread without the lock.
QMap<QUuid, IndexInfo*>* supported() {
    return CDataIndex::instance()->supportedAddons();
}

}  // namespace

CAddNewMappingItem::CAddNewMappingItem(QWidget* parent) : QWidget(parent) {
    initializeStyles();
}

// The choosers, the button and the layout go with the row's children.
CAddNewMappingItem::~CAddNewMappingItem() = default;

void CAddNewMappingItem::initializeStyles() {
    m_layout = new QHBoxLayout;
    m_layout->setObjectName(QStringLiteral("newMappingLayout"));
    // In line with the toolbar above and the list below.
    m_layout->setContentsMargins(0, 8, 0, 8);
    m_addonChooser = chooser(this, "addonComboBox");
    m_targetChooser = chooser<ChoiceComboBox>(this, "installTargetComboBox");
    m_targetChooser->addItem(tr("Install into..."), -1);
    m_targetChooser->setEnabled(false);
    m_addonChooser->setAccessibleName(tr("Addon"));
    m_targetChooser->setAccessibleName(tr("Install into"));
    // By index: two add-ons of the same name are still two choices.
    connect(m_addonChooser, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] { onAddonChosen(); });
    // On a choice only: stepping through the entries with the keyboard resolves and
    // adds nothing until Enter.
    connect(m_targetChooser, QOverload<int>::of(&QComboBox::activated), this, [this] {
        if (!static_cast<ChoiceComboBox*>(m_targetChooser)->stepping()) onInstallTargetChosen();
    });
    m_layout->addWidget(m_addonChooser);
    m_layout->addWidget(m_targetChooser);

    m_revertButton = new CWindowToolButton(this);
    m_revertButton->setObjectName(QStringLiteral("revertButton"));
    m_revertButton->setAutoRaise(true);
    m_revertButton->setIcon(QIcon(QPixmap(QStringLiteral(":/main/images/revert.png"))));
    m_revertButton->setFixedSize(32, 32);
    m_revertButton->setCursor(Qt::PointingHandCursor);
    m_revertButton->setToolTip(tr("Cancel"));
    m_revertButton->setAccessibleName(tr("Cancel"));
    m_revertButton->setStyleSheet(CMainWindow::toolbarButtonStylesheet(0));  // a button standing alone
    m_layout->addWidget(m_revertButton);
    connect(m_revertButton, &QToolButton::clicked, this, [this] { emit onRevertButtonClicked(); });

    setFixedHeight(48);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setLayout(m_layout);
    setVisible(false);
}

// ---------------------------------------------------------------- choosers

void CAddNewMappingItem::updateSupportedAddons() {
    // Clearing and adding move the current entry: the install targets go disabled.
    m_addonChooser->clear();
    m_addonChooser->addItem(tr("Please select an addon..."), QVariant::fromValue(QUuid()));
    // By upper-case name, in code units, not the locale; equal names keep the
    // catalogue's (guid) order.
    QList<IndexInfo*> addons = supported()->values();
    std::stable_sort(addons.begin(), addons.end(),
                     [](IndexInfo const* a, IndexInfo const* b) { return a->name.toUpper() < b->name.toUpper(); });
    for (IndexInfo const* addon : qAsConst(addons))
        if (addon) m_addonChooser->addItem(addon->name, QVariant::fromValue(addon->guid));
}

void CAddNewMappingItem::resetValue() {
    if (m_addonChooser) m_addonChooser->setCurrentText(tr("Please select an addon..."));
    if (m_targetChooser) m_targetChooser->setCurrentText(tr("Install into..."));
}

IndexInfo* CAddNewMappingItem::chosenAddon() const {
    const QUuid guid = m_addonChooser->currentData().value<QUuid>();
    return guid.isNull() ? nullptr : supported()->value(guid, nullptr);
}

void CAddNewMappingItem::onAddonChosen() {
    const QUuid guid = m_addonChooser->currentData().value<QUuid>();
    if (guid.isNull()) {
        m_targetChooser->setEnabled(false);
        return;
    }
    IndexInfo const* addon = chosenAddon();
    if (!addon) {
        // The catalogue was read again since the chooser was filled.
        updateSupportedAddons();
        return;
    }

    // The first entry is current while the rest is added, so nothing is resolved here.
    m_targetChooser->clear();
    m_targetChooser->addItem(tr("Install into..."), -1);
    QList<IndexPathInfo*> mappings = addon->paths.values();
    std::stable_sort(mappings.begin(), mappings.end(), [](IndexPathInfo const* a, IndexPathInfo const* b) {
        return CTranslator::translateSimulatorFull(a->simulator) < CTranslator::translateSimulatorFull(b->simulator);
    });
    bool userFolder = false;
    for (IndexPathInfo const* mapping : qAsConst(mappings)) {
        if (!mapping || mapping->path == kProgramRoot) continue;
        const QString text = mapping->simulator == SIM_TOOL ? tr("Default Folder")
                                                            : CTranslator::translateSimulatorFull(mapping->simulator);
        m_targetChooser->addItem(text, mapping->simulator);
        userFolder = userFolder || mapping->simulator == SIM_USER;
    }
    if (!userFolder) m_targetChooser->addItem(CTranslator::translateSimulatorFull(SIM_USER), int(SIM_USER));
    m_targetChooser->setEnabled(true);
}

// ---------------------------------------------------------------- folder resolution

QString CAddNewMappingItem::programFileFilter(int simulator) {
    switch (simulator) {
        case SIM_FS9:
            return QStringLiteral("Flight Simulator 9 Executable (fs9.exe);;Any File (*)");
        case SIM_FSX:
            return QStringLiteral("Flight Simulator X Executable (fsx.exe);;Any File (*)");
        case SIM_P3D:
        case SIM_P32:
        case SIM_P33:
        case SIM_P34:
            return QStringLiteral("Prepar3D Executable (Prepar3D.exe);;Any File (*)");
        case SIM_XP9:
        case SIM_XP10:
        case SIM_XP11:
#ifdef Q_OS_MACOS
            return QStringLiteral("X-Plane Executable (*.app)");
#else
            // Elsewhere the X-Plane program is a plain file, not an ".app" bundle.
            return QStringLiteral("X-Plane Executable (*.app);;Any File (*)");
#endif
        default:
            return QString();
    }
}

bool CAddNewMappingItem::isResolvedFolder(QString const& folder) {
    // The data index's placeholders are upper-case words in brackets; one left over
    // names no folder on this computer.
    static const QRegularExpression placeholder(QStringLiteral("\\[[A-Z][A-Z0-9()]*\\]"));
    return !folder.trimmed().isEmpty() && !placeholder.match(folder).hasMatch();
}

IndexPathInfo const* CAddNewMappingItem::firstMapping(IndexInfo const* addon, int simulator) {
    // The first by mapping guid; a program-root mapping is never offered, so it is
    // never the one meant either.
    for (IndexPathInfo const* mapping : addon->paths)
        if (mapping && mapping->simulator == simulator && mapping->path != kProgramRoot) return mapping;
    return nullptr;
}

QString CAddNewMappingItem::mappingFolder(IndexInfo const* addon, int simulator, QString const& root) {
    IndexPathInfo const* mapping = firstMapping(addon, simulator);
    return mapping ? CIOUtils::Path::translateFullPath(mapping->path, root) : QString();
}

bool CAddNewMappingItem::askForFolder(QString const& startFolder, QString* folder) {
    QPointer<CAddNewMappingItem> self(this);
    const QString chosen = QFileDialog::getExistingDirectory(
        parentWidget(), QStringLiteral("Please select a directory"), startFolder, QFileDialog::ShowDirsOnly);
    if (!self) return false;
    if (chosen.isEmpty()) {
        m_targetChooser->setCurrentIndex(0);
        return false;
    }
    *folder = chosen;
    return true;
}

QString CAddNewMappingItem::askForSimulatorRoot(int simulator) {
    QPointer<CAddNewMappingItem> self(this);
    const QString name = CTranslator::translateSimulatorFull(simulator);
    QMessageBox::information(nullptr, tr("%0 not found").arg(name),
                             tr("The location of your %0 executable file could not be found automatically.\n\nPlease "
                                "specify the location manually")
                                 .arg(name),
                             QMessageBox::Ok);
    if (!self) return QString();
    const bool xplane = simulator == SIM_XP9 || simulator == SIM_XP10 || simulator == SIM_XP11;
    const QString file = QFileDialog::getOpenFileName(
        parentWidget(), tr("Please select a location for your flight simulator..."), QString(),
        programFileFilter(simulator), nullptr,
        xplane ? QFileDialog::Options() : QFileDialog::Options(QFileDialog::DontUseNativeDialog));
    if (!self) return QString();
    if (file.isEmpty()) {
        m_targetChooser->setCurrentIndex(0);
        return QString();
    }
    return QDir::toNativeSeparators(QFileInfo(file).absolutePath());
}

void CAddNewMappingItem::onInstallTargetChosen() {
    CV_LOG(LEVEL_TRACE, QStringLiteral("Addon selection changed."));
    bool isNumber = false;
    const int simulator = m_targetChooser->currentData().toInt(&isNumber);
    // The first entry, and the moments while the list is rebuilt.
    if (!isNumber || simulator < 0 || m_targetChooser->currentIndex() <= 0) return;

    IndexInfo const* addon = chosenAddon();
    if (!addon) {
        updateSupportedAddons();
        return;
    }
    const QUuid addonGuid = addon->guid;
    AddonInsertInfo info;
    info.simulator = simulator;
    info.addonGuid = addonGuid;
    info.specified = true;

    QString root;
    if (simulator != SIM_USER) {
        CV_LOG(LEVEL_TRACE, QStringLiteral("User selected non-user defined folder."));
        root = CIOUtils::Path::simulatorDefaultPath(simulator, false);
        if (simulator == SIM_TOOL) {
            for (IndexPathInfo const* mapping : addon->paths) {
                if (!mapping || mapping->path.isEmpty()) continue;
                root = mapping->path;
                break;
            }
        }
        QString folder;
        if (!root.isEmpty() && firstMapping(addon, simulator)) {
            folder = mappingFolder(addon, simulator, root);
        } else if (!programFileFilter(simulator).isEmpty()) {
            QPointer<CAddNewMappingItem> self(this);
            root = askForSimulatorRoot(simulator);
            if (!self || root.isEmpty()) return;
            // Stored at once, and kept when the mapping is refused below.
            CIOUtils::Path::saveSimulatorPath(simulator, root);
            CDataIndex::instance()->updateSimulatorPath(simulator, QString(), root);
            addon = supported()->value(addonGuid, nullptr);
            if (!addon) {
                updateSupportedAddons();
                return;
            }
            folder = mappingFolder(addon, simulator, root);
        }
        if (isResolvedFolder(folder)) {
            info.path = folder;
            CV_LOG(LEVEL_TRACE, QStringLiteral("Path %0 selected by the user.").arg(folder));
            handOn(info);
            return;
        }
    }

    // A folder of the user's choice, and every folder the data index could not give.
    QPointer<CAddNewMappingItem> self(this);
    QString folder;
    if (!askForFolder(isResolvedFolder(root) ? root : QString(), &folder) || !self) return;
    if (!supported()->contains(addonGuid)) {
        updateSupportedAddons();
        return;
    }
    info.path = folder;
    handOn(info);
}

void CAddNewMappingItem::handOn(AddonInsertInfo const& info) {
    CDataIndex* index = CDataIndex::instance();
    if (index->addonPathExists(info.addonGuid, info.simulator, info.path)) {
        emit onAddonAddError(CV_EXCEPTION(
            14, LEVEL_MINOR_WARNING,
            tr("Duplicated mapping found. Your mapping for %0 (%1) will not be saved.")
                .arg(index->supportedAddonName(info.addonGuid), CTranslator::translateSimulator(info.simulator))));
        return;
    }
    emit onAddonSelected(info);
}
