#include "ui/list/caddonlistitem.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QToolButton>
#include <utility>
#include <vector>

#include "foundation/cioutils.h"
#include "foundation/cnetworkstatus.h"
#include "foundation/ctranslator.h"
#include "ui/widgets/ccircularprogressbar.h"
#include "ui/widgets/ckeyboardmenu.h"
#include "ui/widgets/cwindowaccess.h"
#include "ui/widgets/viewstylesheets.h"

namespace {

// The look of the simulator badge and of both looks of the status badge.
QString badgeStyle(QString const& colour) {
    return QStringLiteral(
               "QLabel { font-size:9px; font-weight:bold; color:#ffffff; border-radius:5px; background-color:%0; }")
        .arg(colour);
}

// The badge colours of the mapping look: by hand, or found by a scan.
QString manualColour() {
    return QStringLiteral("rgb(86, 61, 124);");
}

QString automaticColour() {
    return QStringLiteral("rgb(30, 123, 151)");
}

// The badge's dynamic property that names its colour: the colours of the statuses 0
// to 5 (CTranslator::translateColor), which the mapping look shares (by hand purple,
// by a scan blue); "none" for any other colour text (no background).
const char* const kBadgeProperty = "badge";
const char* const kBadgeLooks[] = {"red", "orange", "purple", "green", "blue", "grey"};

// A colour text without the semicolon that some of them end in.
QString bareColour(QString colour) {
    while (colour.endsWith(QLatin1Char(';'))) colour.chop(1);
    return colour.trimmed();
}

QString badgeLook(QString const& colour) {
    const QString bare = bareColour(colour);
    for (int status = STATUS_ERROR; status <= STATUS_NOT_UPDATED; ++status)
        if (!bare.isEmpty() && bare == bareColour(CTranslator::translateColor(status)))
            return QLatin1String(kBadgeLooks[status]);
    return QStringLiteral("none");
}

// "rgb(r, g, b)" as a colour; invalid for anything else (no background).
QColor colourOf(QString const& text) {
    static const QRegularExpression rgb(QStringLiteral("^rgb\\(\\s*(\\d+)\\s*,\\s*(\\d+)\\s*,\\s*(\\d+)\\s*\\)$"));
    const QRegularExpressionMatch match = rgb.match(bareColour(text));
    if (!match.hasMatch()) return QColor();
    return QColor(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
}

// The top-level layout of one of a row's widgets. A new layout posts a layout request
// to its widget, and Qt compares each post with every event still pending: with the
// thousands of rows of one fill pending, that is most of the fill's time. A row is laid
// out when it is shown anyway, so its layouts are set without the request.
QHBoxLayout* rowLayout(QWidget* widget) {
    auto* layout = new QHBoxLayout;
    // Marked for a layout pass while it has no widget: nothing is posted for it then,
    // and nothing again when it is set.
    layout->invalidate();
    widget->setLayout(layout);
    return layout;
}

template <typename T>
T* named(T* widget, char const* name) {
    widget->setObjectName(CAddonListItem::sharedName(name));
    return widget;
}

// The labels of a row are bold, at the given pixel size (0: the font's own).
void setRowFont(QWidget* widget, int pixelSize) {
    QFont font = widget->font();
    font.setBold(true);
    if (pixelSize > 0) font.setPixelSize(pixelSize);
    widget->setFont(font);
}

// Size hints shared by the labels of all rows that are alike in text and looks. A
// label works its hints out from a layout of its text the first time it is asked;
// the badges and backgrounds of a long list repeat a handful of texts, so each is
// laid out once for all rows rather than once per row.
struct LabelHints {
    QSize hint;
    QSize minimum;
};

// What a label's hints depend on, compared field by field: the text first, which
// tells most labels apart. (A label's hints are at least its minimum size.)
struct HintKey {
    QString text;
    QFont font;
    QStyle const* style;
    QMargins margins;
    int margin;
    int indent;
    int alignment;
    bool wordWrap;
    int textFormat;
    QSize minimumSize;
    int maximumWidth;

    explicit HintKey(QLabel const* label)
        : text(label->text()),
          font(label->font()),
          style(label->style()),
          margins(label->contentsMargins()),
          margin(label->margin()),
          indent(label->indent()),
          alignment(int(label->alignment())),
          wordWrap(label->wordWrap()),
          textFormat(int(label->textFormat())),
          minimumSize(label->minimumSize()),
          maximumWidth(label->maximumWidth()) {}
    bool operator==(HintKey const& other) const {
        return text == other.text && margins == other.margins && margin == other.margin && indent == other.indent &&
               alignment == other.alignment && wordWrap == other.wordWrap && textFormat == other.textFormat &&
               minimumSize == other.minimumSize && maximumWidth == other.maximumWidth && style == other.style &&
               font == other.font;
    }
};

template <typename Compute>
LabelHints sharedHints(QLabel const* label, Compute compute) {
    // Polished first: the style may set the font the hints depend on.
    label->ensurePolished();
    static std::vector<std::pair<HintKey, LabelHints>> known;
    const HintKey key(label);
    for (auto const& entry : known)
        if (entry.first == key) return entry.second;
    // Rows hold a few texts each; a list of many distinct texts only starts over.
    if (known.size() >= 64) known.clear();
    known.emplace_back(key, compute());
    return known.back().second;
}

// The rows draw their looks themselves rather than through style sheets: under a
// style sheet every control of every row carries the style's caches for its rules
// (about 3 KiB each) and costs ten times as much to show.

// The full-row label: the highlight of a ticked row, and a grey frame while the
// pointer is over it. The highlight is drawn, not set in a palette: a palette set
// here would reach every control of the row, and each of them would need a palette
// of its own against it (a copy per control and row).
class RowBackgroundLabel : public QLabel {
public:
    explicit RowBackgroundLabel(QWidget* parent) : QLabel(parent) { setAttribute(Qt::WA_Hover); }
    void setHighlight(QColor const& colour) {
        if (colour == m_highlight) return;
        m_highlight = colour;
        update();
    }
    QColor highlight() const { return m_highlight; }
    QSize sizeHint() const override { return hints().hint; }
    QSize minimumSizeHint() const override { return hints().minimum; }

protected:
    void paintEvent(QPaintEvent* event) override {
        // Laid twice: the row has always shown its highlight so, nearly opaque.
        if (m_highlight.alpha() > 0) {
            QPainter fill(this);
            fill.fillRect(rect(), m_highlight);
            fill.fillRect(rect(), m_highlight);
        }
        QLabel::paintEvent(event);
        if (!testAttribute(Qt::WA_UnderMouse)) return;
        QPainter painter(this);
        painter.setPen(QColor(0x99, 0x99, 0x99));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }

private:
    LabelHints hints() const {
        return sharedHints(this, [this] { return LabelHints{QLabel::sizeHint(), QLabel::minimumSizeHint()}; });
    }

    QColor m_highlight = Qt::transparent;
};

// The name area: a button without face or frame; the name label lying over all of
// it is what shows.
class NameButton : public QToolButton {
public:
    using QToolButton::QToolButton;
    void setNameLabel(QLabel* label) {
        m_label = label;
        m_label->setGeometry(rect());
    }
    // As high as its icon size and three pixels: the name sits where it always sat.
    QSize sizeHint() const override { return iconSize() + QSize(3, 3); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {}
    void resizeEvent(QResizeEvent* event) override {
        QToolButton::resizeEvent(event);
        if (m_label) m_label->setGeometry(rect());
    }

private:
    QLabel* m_label = nullptr;
};

// The busy button: the ring is its whole face, so no menu arrow is drawn beside it.
// Its menu opens on a press, also of Space, Enter, Alt+Down or F4, and from the
// keyboard on its entry, so that Enter takes it. Screen readers meet it as a button
// with a menu, and its Cancel menu, while open, as its child.
class BusyButton : public QToolButton {
public:
    explicit BusyButton(QWidget* parent) : QToolButton(parent) {
        CWindowAccess::menuIsChild(this, QAccessible::ButtonMenu);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (menu() && (CKeyboardMenu::isPressKey(event) || CKeyboardMenu::isOpenKey(event))) {
            event->accept();
            // The row (and this button) may be gone when the menu's loop returns.
            CKeyboardMenu::showMenu(this, true);
            return;
        }
        QToolButton::keyPressEvent(event);
    }
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionToolButton option;
        initStyleOption(&option);
        option.features &= ~(QStyleOptionToolButton::Menu | QStyleOptionToolButton::HasMenu);
        painter.drawComplexControl(QStyle::CC_ToolButton, option);
    }
    // The Cancel menu goes with the ring (also when the row or the page is hidden):
    // left open, it would offer to cancel a task that may be over.
    void hideEvent(QHideEvent* event) override {
        if (menu() && menu()->isVisible()) menu()->hide();
        QToolButton::hideEvent(event);
    }
};

// A badge: white bold text on a rounded field of its colour (none: no field).
class BadgeLabel : public QLabel {
public:
    explicit BadgeLabel(QWidget* parent) : QLabel(parent) { setRowFont(this, 9); }
    void setColour(QColor const& colour) {
        if (colour == m_colour) return;
        m_colour = colour;
        update();
    }
    QSize sizeHint() const override { return hints().hint; }
    QSize minimumSizeHint() const override { return hints().minimum; }

protected:
    void paintEvent(QPaintEvent*) override {
        if (m_colour.isValid()) {
            // The rounded field as Qt's style sheets draw "border-radius: 5px".
            const QRectF r(rect());
            const qreal radius = 5;
            QPainterPath field;
            field.moveTo(r.x() + radius, r.y());
            field.lineTo(r.right() - radius, r.y());
            field.arcTo(r.right() - 2 * radius, r.y(), 2 * radius, 2 * radius, 90, -90);
            field.lineTo(r.right(), r.bottom() - radius);
            field.arcTo(r.right() - 2 * radius, r.bottom() - 2 * radius, 2 * radius, 2 * radius, 0, -90);
            field.lineTo(r.x() + radius, r.bottom());
            field.arcTo(r.x(), r.bottom() - 2 * radius, 2 * radius, 2 * radius, 270, -90);
            field.lineTo(r.x(), r.y() + radius);
            field.arcTo(r.x(), r.y(), 2 * radius, 2 * radius, 180, -90);
            field.closeSubpath();
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.fillPath(field, m_colour);
        }
        // The text as a plain label draws it, in white; the white is no palette of the
        // badge's own (that would be a copy per badge).
        const QString shown = text();
        if (shown.isEmpty()) return;
        QPalette white = palette();
        white.setBrush(QPalette::All, QPalette::WindowText, QBrush(Qt::white));
        const Qt::LayoutDirection direction = shown.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
        const int flags = int(QStyle::visualAlignment(direction, alignment())) |
                          (direction == Qt::LeftToRight ? Qt::TextForceLeftToRight : Qt::TextForceRightToLeft);
        QPainter painter(this);
        style()->drawItemText(&painter, contentsRect(), flags, white, isEnabled(), shown, QPalette::WindowText);
    }

private:
    LabelHints hints() const {
        return sharedHints(this, [this] { return LabelHints{QLabel::sizeHint(), QLabel::minimumSizeHint()}; });
    }

    QColor m_colour;
};

}  // namespace

namespace {

// GUI thread only, as every row.
int g_liveRows = 0;

}  // namespace

CAddonListItem::CAddonListItem(QWidget* parent, bool saved) : QWidget(parent), m_saved(saved), m_mapped(saved) {
    ++g_liveRows;
    initializeStyle();
}

CAddonListItem::~CAddonListItem() {
    --g_liveRows;
}

int CAddonListItem::liveCount() {
    return g_liveRows;
}

QString CAddonListItem::sharedName(char const* name) {
    static QHash<char const*, QString> names;
    auto found = names.constFind(name);
    if (found == names.constEnd()) found = names.insert(name, QLatin1String(name));
    return found.value();
}

void CAddonListItem::initializeStyle() {
    // Screen readers meet a row as one group of controls, named by the row.
    CWindowAccess::asGroup(this);
    setObjectName(QStringLiteral("addonListBackground"));
    setFixedHeight(36);
    // No palette of its own: the row paints nothing, its background label does (a
    // palette set here would also be a copy held by every row).
    setCursor(Qt::ArrowCursor);
    setMouseTracking(true);

    m_mainLayout = rowLayout(this);
    m_mainLayout->setContentsMargins(0, 0, 0, 0);

    m_backgroundLabel = named(new RowBackgroundLabel(this), "m_backgroundLabel");
    m_backgroundLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_backgroundLabel->setMinimumSize(500, 32);
    m_backgroundLabel->setMaximumSize(16777215, 32);
    m_backgroundLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_backgroundLabel->setWordWrap(true);
    m_backgroundLabel->setContentsMargins(5, 1, 5, 1);
    m_mainLayout->addWidget(m_backgroundLabel);

    m_contentLayout = rowLayout(m_backgroundLabel);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_contentLayout->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    m_checkBoxLayout = new QHBoxLayout;
    m_checkBoxLayout->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    // The controls are made in the label their layout puts them in: made in the row,
    // each would be moved there, and a move costs a control about as much as making it.
    auto* nameButton = new NameButton(m_backgroundLabel);
    m_nameButton = named(nameButton, "m_nameButton");
    m_nameButton->setMinimumWidth(250);
    m_nameButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // It draws no face, so a focus on it would not show; the check box beside it does
    // the same for the keyboard.
    m_nameButton->setFocusPolicy(Qt::NoFocus);
    connect(m_nameButton, &QToolButton::clicked, this, &CAddonListItem::onRowBackgroundClicked);

    // The name is drawn over the whole name button and cut off where it ends: a long
    // name never widens the row.
    m_nameLabel = named(new QLabel(m_nameButton), "m_nameLabel");
    setRowFont(m_nameLabel, 11);
    m_nameLabel->setAlignment(Qt::AlignVCenter);
    m_nameLabel->setContentsMargins(0, 3, 0, 0);
    m_nameLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_nameLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    nameButton->setNameLabel(m_nameLabel);

    // The busy button and its ring are made when a task first shows on the row.

    m_pathLabel = named(new QLabel(m_backgroundLabel), "m_pathLabel");
    setRowFont(m_pathLabel, 11);
    m_pathLabel->setFixedSize(200, 20);
    m_pathLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_pathLabel->setAlignment(Qt::AlignLeft);
    m_pathLabel->setContentsMargins(0, 3, 0, 0);
    m_pathLabel->setCursor(Qt::ArrowCursor);
    m_pathLabel->setVisible(false);

    auto* simulatorBadge = new BadgeLabel(m_backgroundLabel);
    simulatorBadge->setColour(colourOf(CTranslator::translateColor(STATUS_NOT_UPDATED)));
    m_simulatorLabel = named(simulatorBadge, "m_simulatorLabel");
    m_simulatorLabel->setMinimumSize(36, 20);
    m_simulatorLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_simulatorLabel->setAlignment(Qt::AlignCenter);

    m_platformLabel = named(new BadgeLabel(m_backgroundLabel), "m_platformLabel");
    m_platformLabel->setMinimumSize(96, 20);
    m_platformLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_platformLabel->setAlignment(Qt::AlignCenter);

    m_buttonBarLayout = new QHBoxLayout;

    m_contentLayout->addLayout(m_checkBoxLayout);
    m_contentLayout->addWidget(m_nameButton);
    m_contentLayout->addWidget(m_pathLabel);
    m_contentLayout->addWidget(m_simulatorLabel);
    m_contentLayout->addWidget(m_platformLabel);
    m_contentLayout->addLayout(m_buttonBarLayout);
}

// ---------------------------------------------------------------- content

void CAddonListItem::setText(QString const& text) {
    m_name = text;
    m_nameLabel->setText(text);
    nameOwnControls();
    updateAccessibleName();
}

bool CAddonListItem::setNameShared(bool shared) {
    if (shared == m_nameShared) return false;
    m_nameShared = shared;
    nameOwnControls();
    return true;
}

QString CAddonListItem::spokenName() const {
    const QString simulator = m_simulatorLabel->text();
    if (!m_nameShared || simulator.isEmpty()) return m_name;
    return tr("%0, %1").arg(m_name, simulator);
}

void CAddonListItem::nameOwnControls() {
    const QString name = spokenName();
    m_nameButton->setAccessibleName(name);
    if (m_busyButton && !name.isEmpty()) m_busyButton->setAccessibleName(tr("Task of %0").arg(name));
}

QString CAddonListItem::text() const {
    return m_nameLabel->text();
}

void CAddonListItem::setSimulator(QString const& simulatorCode) {
    m_mappingSimulator = CTranslator::translateSimulator(simulatorCode);
    m_simulatorLabel->setText(simulatorCode);
    m_simulatorLabel->setToolTip(CTranslator::translateSimulatorFull(m_mappingSimulator));
    if (m_nameShared) nameOwnControls();
    updateAccessibleName();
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

QUuid CAddonListItem::mappingGuid() const {
    return m_simGuid.isNull() ? QUuid() : m_mappingGuid;
}

void CAddonListItem::setAddonListInfo(AddonInstallationInfo const& info) {
    // The normal look goes on the badge whichever look the list shows.
    m_cycleAndRevision = info.cycle * 100 + info.revision;
    m_failure = info.failure;
    int status = info.color;
    QString colour = CTranslator::translateColor(status);

    if (info.color == STATUS_ERROR) {
        // The folder, the flags and the mapping look stay as they were.
        m_cycleText = QStringLiteral("Error");
        m_cycleTextColour = colour;
        m_specifiedByColour = m_mappedManually ? manualColour() : automaticColour();
        setBadgeColour(m_cycleTextColour);
        m_platformLabel->setText(m_cycleText);
    } else {
        m_shownPathText = CIOUtils::Path::trimDirectoryA(info.installedPath, 20);
        m_mappingPath = info.installedPath;
        m_appliedPath = info.installedPath;
        m_dataCurrent = info.color == STATUS_CURRENT;
        m_mappedManually = info.specified;
        setProperty("mappingToolTip", info.specified ? tr("This addon was manually added")
                                                     : tr("This addon was automatically found by scanning"));
        if (info.cycle >= 1 && info.revision >= 1) {
            m_cycleText = tr("%0 rev %1").arg(info.cycle).arg(info.revision);
        } else {
            m_cycleText = tr("Ready to update");
            status = STATUS_NOT_UPDATED;
            colour = CTranslator::translateColor(status);
        }
        m_platformLabel->setText(m_cycleText);
        m_cycleTextColour = colour;
        m_specifiedByColour = m_mappedManually ? manualColour() : automaticColour();
        setBadgeColour(m_cycleTextColour);
        m_pathLabel->setText(m_shownPathText);
        m_pathLabel->setToolTip(QDir::toNativeSeparators(QDir::cleanPath(info.installedPath)));
    }
    m_labelColor = status;
    setUpdateLabelToolTip(info, status);
}

void CAddonListItem::setUpdateLabelToolTip(AddonInstallationInfo const& info, int status) {
    // The status in words for screen readers goes with the tooltip; the cycle text is
    // the badge's ("1709 rev 1").
    QString tip;
    switch (status) {
        case STATUS_ERROR:
            tip = tr("An error occurred. Please try to re-update this addon");
            m_statusWords = tr("error");
            break;
        case STATUS_OUTDATED:
            tip = tr("The most recent revision is cycle %0 rev %1").arg(info.latestCycle).arg(info.latestRevision);
            m_statusWords = tr("outdated %0").arg(m_cycleText);
            break;
        case STATUS_BACKUP:
            if (info.backupDate.isValid() && info.backupDate.toMSecsSinceEpoch() > 0)
                tip = tr("A backup from %0 is installed")
                          .arg(QLocale::system().toString(info.backupDate.date(), QLocale::ShortFormat));
            else
                tip = tr("This revision is restored from backup");
            m_statusWords = tr("restored %0").arg(m_cycleText);
            break;
        case STATUS_CURRENT:
            tip = tr("The most recent revision is installed");
            m_statusWords = tr("current %0").arg(m_cycleText);
            m_dataCurrent = true;
            break;
        case STATUS_UPDATING:
            tip = tr("Your data is being updated. Please stand by...");
            m_statusWords = tr("updating %0").arg(m_cycleText);
            break;
        default:
            // Asked now; the text does not follow later changes of the connection.
            if (CNetworkStatus::instance()->isConnected()) {
                tip = tr("This addon has not yet been updated by the Cyclevane");
                m_statusWords = tr("not updated yet");
            } else {
                tip = tr("Unable to check cycle against server");
                m_statusWords = tr("not checkable offline");
            }
            break;
    }
    m_statusTip = tip;
    showStatusTip();
}

void CAddonListItem::showStatusTip() {
    // The badge is no Tab stop: a screen reader on the row's buttons hears the cause
    // through the row's description.
    const QString tip = m_failure.isEmpty() ? m_statusTip : m_statusTip + QLatin1Char('\n') + m_failure;
    m_platformLabel->setToolTip(tip);
    setProperty("normalToolTip", tip);
    if (accessibleDescription() != m_failure) setAccessibleDescription(m_failure);
    updateAccessibleName();
}

QString CAddonListItem::failure() const {
    return m_failure;
}

void CAddonListItem::updateAccessibleName() {
    // Once the name and the simulator are known (at the filling the status comes
    // first, the simulator last), then with every new status.
    const QString simulator = m_simulatorLabel->text();
    if (m_name.isEmpty() || simulator.isEmpty()) return;
    setAccessibleName(tr("%0, %1, %2").arg(m_name, simulator, m_statusWords));
}

void CAddonListItem::setMappedManually() {
    m_specifiedByColour = QStringLiteral("rgb(86, 61, 124)");
    m_mappedManually = true;
    m_platformLabel->setText(QStringLiteral("Manual"));
    setBadgeColour(m_specifiedByColour);
}

void CAddonListItem::setPath(QString const& path) {
    m_mappingPath = QDir::toNativeSeparators(QDir::cleanPath(path));
    m_pathLabel->setText(CIOUtils::Path::trimDirectory(m_mappingPath, 24, QLatin1Char('.'), 3));
    m_pathLabel->setToolTip(m_mappingPath);
    // An unsaved change of the list; the row stays mapped.
    m_saved = false;
}

void CAddonListItem::revertPath() {
    m_mappingPath = m_appliedPath;
    m_pathLabel->setText(m_shownPathText);
    m_pathLabel->setToolTip(QDir::toNativeSeparators(QDir::cleanPath(m_appliedPath)));
}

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

// ---------------------------------------------------------------- check boxes and command buttons

void CAddonListItem::addCheckBox(QCheckBox* box) {
    box->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    m_checkBoxes.append(box);
    m_checkBoxLayout->addWidget(box);
}

void CAddonListItem::removeCheckBox(QCheckBox* box) {
    m_checkBoxes.removeOne(box);
    m_checkBoxLayout->removeWidget(box);
    box->deleteLater();
}

int CAddonListItem::checkBoxCount() const {
    return m_checkBoxes.size();
}

QCheckBox* CAddonListItem::checkboxAt(int index) const {
    return index >= 0 && index < m_checkBoxes.size() ? m_checkBoxes.at(index) : nullptr;
}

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

QToolButton* CAddonListItem::getButton(int index) const {
    return m_commandButtons.at(index);
}

int CAddonListItem::commandButtonCount() const {
    return m_commandButtons.size();
}

void CAddonListItem::setButtonEnabled(bool enabled) {
    // A focused button that goes disabled would hand the focus on down the Tab chain,
    // to the next row's box, where the next Space ticks it: the busy button, shown
    // for the task, keeps it in the row until the task ends.
    if (!enabled && m_busyButton && m_busyButton->isVisibleTo(this)) {
        for (QToolButton* button : qAsConst(m_commandButtons)) {
            if (!button->hasFocus()) continue;
            m_focusReturn = button;
            m_busyButton->setFocus(Qt::OtherFocusReason);
            break;
        }
    }
    for (QToolButton* button : qAsConst(m_commandButtons)) button->setEnabled(enabled);
}

void CAddonListItem::destroyCommandButtons() {
    // Later, not at once: a button's own handler may be inside a menu or a question
    // it opened, and the list forgets the buttons so nothing reaches them meanwhile.
    for (QToolButton* button : qAsConst(m_commandButtons)) {
        disconnect(this, nullptr, button, nullptr);
        button->hide();
        button->deleteLater();
    }
    m_commandButtons.clear();
}

QWidget* CAddonListItem::chainTabStops(QWidget* previous) {
    auto chain = [&previous](QWidget* stop) {
        QWidget::setTabOrder(previous, stop);
        previous = stop;
    };
    for (QCheckBox* box : qAsConst(m_checkBoxes)) chain(box);
    if (m_busyButton) chain(m_busyButton);
    for (QToolButton* button : qAsConst(m_commandButtons)) chain(button);
    return previous;
}

QWidget* CAddonListItem::lastTabStop() const {
    if (!m_commandButtons.isEmpty()) return m_commandButtons.last();
    if (m_busyButton) return m_busyButton;
    if (!m_checkBoxes.isEmpty()) return m_checkBoxes.last();
    return const_cast<CAddonListItem*>(this);
}

// ---------------------------------------------------------------- busy ring

void CAddonListItem::makeBusyButton() {
    // Most rows never run a task: a button and a ring in every row would be a good part
    // of a large list's memory.
    if (m_busyButton) return;
    m_busyButton = named(new BusyButton(m_backgroundLabel), "m_busyButton");
    m_busyButton->setFixedSize(32, 32);
    m_busyButton->setAutoRaise(true);
    m_busyButton->setPopupMode(QToolButton::InstantPopup);
    m_busyButton->setVisible(false);

    m_ring = named(new CCircularProgressBar(m_busyButton), "m_ring");
    m_ring->setGeometry(1, 3, 28, 28);
    m_ring->setInnerRadius(0.75);
    m_ring->setOuterRadius(1.0);
    m_ring->setBackgroundColor(QColor(255, 255, 255));
    m_ring->setForegroundColor(QColor(91, 192, 222));
    // The busy button takes the clicks that open its menu.
    m_ring->setAttribute(Qt::WA_TransparentForMouseEvents);

    // Beside the name, as the layout has always had it, and named as the row is.
    m_contentLayout->insertWidget(m_contentLayout->indexOf(m_nameButton) + 1, m_busyButton);
    nameOwnControls();
    // Its Tab stop between the tick boxes and the command buttons.
    if (!m_checkBoxes.isEmpty())
        QWidget::setTabOrder(m_checkBoxes.last(), m_busyButton);
    else if (!m_commandButtons.isEmpty())
        QWidget::setTabOrder(m_commandButtons.first()->previousInFocusChain(), m_busyButton);
}

void CAddonListItem::showQueuedIcon(bool replacesData) {
    if (replacesData && !m_failure.isEmpty()) {
        m_failure.clear();
        showStatusTip();
    }
    makeBusyButton();
    addCancelMenu();
    m_ring->setValue(0);
    m_busyButton->setVisible(true);
}

void CAddonListItem::addCancelMenu() {
    // Made when the busy button first shows: most rows never need it.
    makeBusyButton();
    if (m_cancelMenu) return;
    m_cancelMenu = named(new QMenu(m_busyButton), "m_cancelMenu");
    CWindowAccess::entriesCloseMenus(m_cancelMenu);
    m_cancelAction = named(new QAction(tr("&Cancel"), m_busyButton), "m_cancelAction");
    m_cancelMenu->addAction(m_cancelAction);
    m_busyButton->setMenu(m_cancelMenu);
    connect(m_cancelAction, &QAction::triggered, this, &CAddonListItem::onRowCancelTriggered);
}

void CAddonListItem::hideQueuedIcon() {
    if (!m_busyButton) return;
    // An open Cancel menu closes first: the focus cannot move while it is open.
    const bool menuOpen = m_cancelMenu && m_cancelMenu->isVisible();
    if (menuOpen) m_cancelMenu->hide();
    // The focus the busy button kept goes back to the button it came from, or to the
    // row's first button that takes it.
    QToolButton* back = std::exchange(m_focusReturn, nullptr);
    auto takesFocus = [this](QToolButton* button) {
        return m_commandButtons.contains(button) && button->isEnabled() && button->isVisibleTo(this);
    };
    if (!takesFocus(back)) {
        back = nullptr;
        for (QToolButton* button : qAsConst(m_commandButtons))
            if (takesFocus(button)) {
                back = button;
                break;
            }
    }
    if (back && (m_busyButton->hasFocus() || (menuOpen && !QApplication::focusWidget())))
        back->setFocus(Qt::OtherFocusReason);
    m_busyButton->setVisible(false);
}

void CAddonListItem::setProgress(int const& percent) {
    makeBusyButton();
    m_ring->setValue(percent);
}

void CAddonListItem::setTaskIcon(int const& taskType) {
    makeBusyButton();
    m_ring->setIconType(taskType);
}

void CAddonListItem::setProcessToolTip(QString const& text) {
    makeBusyButton();
    m_busyButton->setToolTip(text);
}

void CAddonListItem::disableMenu() {
    addCancelMenu();
    m_cancelAction->setEnabled(false);
    m_cancelAction->setText(tr("Please wait current process to be done."));
}

// ---------------------------------------------------------------- accessors

QLabel* CAddonListItem::getColorLabel() const {
    return m_platformLabel;
}

QLabel* CAddonListItem::getPlatofrmLabel() const {
    return m_platformLabel;
}

void CAddonListItem::setHighlight(QColor const& colour) {
    static_cast<RowBackgroundLabel*>(m_backgroundLabel)->setHighlight(colour);
}

QColor CAddonListItem::highlight() const {
    return static_cast<RowBackgroundLabel*>(m_backgroundLabel)->highlight();
}

QLabel* CAddonListItem::getContentBackground() const {
    return m_backgroundLabel;
}

QLabel* CAddonListItem::getTextLabel() const {
    return m_nameLabel;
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

bool CAddonListItem::hasError() const {
    return m_cycleText == QStringLiteral("Error");
}

QString CAddonListItem::getCycleText() const {
    return m_cycleText;
}

QString CAddonListItem::getCycleTextStylesheet() const {
    return badgeStyle(m_cycleTextColour);
}

QString CAddonListItem::getSpecifiedByStylesheet() const {
    return badgeStyle(m_specifiedByColour);
}

void CAddonListItem::showNormalBadgeColour() {
    setBadgeColour(m_cycleTextColour);
}

void CAddonListItem::showMappingBadgeColour() {
    setBadgeColour(m_specifiedByColour);
}

QString CAddonListItem::badgeStyleSheet() const {
    return badgeStyle(m_badgeColour);
}

void CAddonListItem::setBadgeColour(QString const& colour) {
    m_badgeColour = colour;
    // Only the badge is painted again.
    m_platformLabel->setProperty(kBadgeProperty, badgeLook(colour));
    static_cast<BadgeLabel*>(m_platformLabel)->setColour(colourOf(colour));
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

// ---------------------------------------------------------------- handlers

void CAddonListItem::onRowBackgroundClicked() {
    if (!m_checkBoxes.isEmpty()) pressCheckBox(0);
}

void CAddonListItem::onRowCancelTriggered() {
    const CommandInfo info{m_simGuid, m_mappingGuid, COMMAND_UPDATE};
    setButtonEnabled(true);
    hideQueuedIcon();
    emit loadingButtonMenuClicked(info);
}
