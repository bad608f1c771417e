#include "ui/widgets/cwindowaccess.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPen>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QTextEdit>
#include <QToolButton>

#include <unordered_map>

#include "ui/widgets/cbuttonaccessible.h"
#include "ui/widgets/cchooseraccessible.h"
#include "ui/widgets/cmenubuttonaccessible.h"
#include "ui/widgets/cmessageaccessible.h"
#include "ui/widgets/cscrollareaaccessible.h"

namespace {

// A control's mark: its kind in the low byte, the menu's options in the next, the
// role above them; 0 for none.
enum Kind { ClickedByActions = 1, MenuButton = 2, Group = 3, NamedChooser = 4, Message = 5 };

// The marks by control. The factory is asked for every object that has no interface
// yet, once for each class of its chain, before Qt's own: a hash look-up answers the
// unmarked ones for a few dozen instructions, where a property read by name took
// thousands. A control takes its mark with it when it goes, so that no later object
// at its address inherits it. (A QHash would rehash as a refill takes a thousand rows
// away; this one keeps its buckets.)
class Marks : public QObject {
public:
    static void set(QObject* object, int value) {
        if (!object || !qApp) return;
        if (!s_marks) s_marks = new Marks(qApp);
        s_marks->put(object, value);
    }
    static int of(QObject const* object) {
        if (!s_marks) return 0;
        const auto found = s_marks->m_marks.find(object);
        return found == s_marks->m_marks.end() ? 0 : found->second;
    }

    ~Marks() override { s_marks = nullptr; }

private:
    using QObject::QObject;

    void put(QObject* object, int value) {
        const auto inserted = m_marks.emplace(object, value);
        if (!inserted.second) {
            inserted.first->second = value;
            return;
        }
        connect(object, &QObject::destroyed, this, [this, object] { m_marks.erase(object); });
    }

    static Marks* s_marks;
    std::unordered_map<QObject const*, int> m_marks;
};

Marks* Marks::s_marks = nullptr;

void mark(QObject* object, int kind, int options = 0, QAccessible::Role role = QAccessible::NoRole) {
    Marks::set(object, kind | (options << 8) | (int(role) << 16));
}

// Every scroll area, the dialogs' too, takes an interface that bounds its child
// index. Asked at the two class names Qt's own factory answers for them: a QScrollArea
// subclass is answered at "QScrollArea", and the walk up its classes ends there. Item
// views and text edits are answered at their own class names, before the walk gets
// here, and keep Qt's interfaces.
QAccessibleInterface* scrollArea(QString const& className, QObject* object) {
    if (className != QLatin1String("QScrollArea") && className != QLatin1String("QAbstractScrollArea")) return nullptr;
    auto* area = qobject_cast<QAbstractScrollArea*>(object);
    return area ? new CScrollAreaAccessible(area) : nullptr;
}

QAccessibleInterface* markedControl(QString const& className, QObject* object) {
    const int value = Marks::of(object);
    if (value == 0 || !object->isWidgetType()) return scrollArea(className, object);
    const int options = (value >> 8) & 0xff;
    const auto role = QAccessible::Role(value >> 16);
    auto* widget = static_cast<QWidget*>(object);
    switch (value & 0xff) {
        case ClickedByActions:
            if (auto* button = qobject_cast<QAbstractButton*>(widget)) return new CButtonAccessible(button);
            break;
        case MenuButton:
            if (auto* button = qobject_cast<QToolButton*>(widget))
                return new CMenuButtonAccessible(button, role, options);
            break;
        case Group:
            return new QAccessibleWidget(widget, QAccessible::Grouping);
        case NamedChooser:
            if (auto* chooser = qobject_cast<QComboBox*>(widget)) return new CChooserAccessible(chooser);
            break;
        case Message:
            return new CMessageAccessible(widget);
        default:
            break;
    }
    return nullptr;
}

// A field the user types into: it shows the frame whenever it has the focus, however
// the focus came, for that is where the keys go.
bool isTextField(QWidget const* widget) {
    if (auto const* edit = qobject_cast<QLineEdit const*>(widget)) return !edit->isReadOnly();
    return qobject_cast<QAbstractSpinBox const*>(widget) || qobject_cast<QTextEdit const*>(widget) ||
           qobject_cast<QPlainTextEdit const*>(widget);
}

// The control that shows the frame for the focused widget: a spin box or combo box
// whole rather than the edit inside it.
QWidget* framedControl(QWidget* focused) {
    QWidget* control = focused;
    while (control && control->parentWidget() && !control->isWindow() &&
           (control->parentWidget()->focusProxy() == control ||
            qobject_cast<QAbstractSpinBox*>(control->parentWidget()) ||
            qobject_cast<QComboBox*>(control->parentWidget())))
        control = control->parentWidget();
    return control;
}

// The frame over the control that has the focus, drawn after the control's own
// painting, and over the parts of its children that cover its edge (the filter box's
// clear button): one frame for every control, style sheet or not, from one place. It
// watches only the control that has the focus, so other controls pay nothing. Controls
// in a popup (a chooser's open list) take no frame: the popup is where the keys go
// already, and its list marks its current entry.
class FocusFrames : public QObject {
public:
    explicit FocusFrames(QObject* parent) : QObject(parent) {
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { follow(now); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || !m_framed || watched == m_delivering || !watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (widget != m_framed && widget->parentWidget() != m_framed) return false;
        // The paint goes its whole ordinary way first, through the filters installed
        // before this one too: a scroll area paints its viewport from such a filter,
        // and the viewport's own event() would paint nothing. The frame goes over it.
        QObject* const outer = m_delivering;
        m_delivering = widget;
        QCoreApplication::sendEvent(widget, event);
        m_delivering = outer;
        if (!CWindowAccess::showsFocusFrame(m_framed)) return true;
        // Inside the control's own border (its contents: a field's style sheet draws
        // its box there), so that it shows on white, grey and pressed faces alike and
        // never on what lies around the control.
        const QRectF frame = QRectF(m_framed->contentsRect().translated(-widget->mapTo(m_framed, QPoint(0, 0))));
        QPainter painter(widget);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(CWindowAccess::focusFrameColour(), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(frame.adjusted(2, 2, -2, -2), 3, 3);
        return true;
    }

private:
    void follow(QWidget* focused) {
        QWidget* control = focused && !focused->isWindow() && focused->window()->windowType() != Qt::Popup
                               ? framedControl(focused)
                               : nullptr;
        if (control == m_framed) return;
        watch(false);
        m_framed = control;
        watch(true);
    }

    void watch(bool on) {
        if (!m_framed) return;
        QList<QWidget*> widgets{m_framed};
        for (QObject* child : m_framed->children())
            if (child->isWidgetType() && !static_cast<QWidget*>(child)->isWindow())
                widgets << static_cast<QWidget*>(child);
        for (QWidget* widget : widgets) {
            if (on)
                widget->installEventFilter(this);
            else
                widget->removeEventFilter(this);
            widget->update();
        }
    }

    QPointer<QWidget> m_framed;
    QObject* m_delivering = nullptr;  // the widget whose paint is on its ordinary way: let it through
};

// The application's style without a focus rectangle of its own: the window's frame
// stands for it, once, on every control.
class NoStyleFocusRect : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    void drawPrimitive(PrimitiveElement element, QStyleOption const* option, QPainter* painter,
                       QWidget const* widget) const override {
        if (element == PE_FrameFocusRect) return;
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
};

}  // namespace

void CWindowAccess::install() {
    static bool installed = false;
    if (installed || !qApp) return;
    installed = true;
    QAccessible::installFactory(markedControl);
    // The proxy takes the style in use as its base and owns it from now on: a style set
    // before the application existed has no owner, and would leak once replaced.
    QApplication::setStyle(new NoStyleFocusRect(QApplication::style()));
    new FocusFrames(qApp);
}

QColor CWindowAccess::focusFrameColour() {
    // Dark blue: 8.8:1 on white, 4.7:1 on a ticked row, 3.4:1 on a field's grey border.
    return QColor(0x0A, 0x4A, 0x8F);
}

void CWindowAccess::clickedByActions(QAbstractButton* button) {
    mark(button, ClickedByActions);
}

void CWindowAccess::menuIsChild(QToolButton* button, QAccessible::Role role, bool alwaysChild) {
    mark(button, MenuButton, alwaysChild ? CMenuButtonAccessible::MenuAlwaysChild : 0, role);
}

void CWindowAccess::menuMadeByClick(QToolButton* button, QAccessible::Role role) {
    mark(button, MenuButton, CMenuButtonAccessible::ShowMenuClicks, role);
}

void CWindowAccess::entriesCloseMenus(QMenu* menu) {
    if (!menu) return;
    QObject::connect(menu, &QMenu::triggered, menu, [menu](QAction*) {
        // A click hides the menus before the entry triggers: one still shown was
        // triggered from elsewhere, and is closed as the click would have closed it,
        // with the sub-menus open above it.
        if (!menu->isVisible()) return;
        while (QWidget* popup = QApplication::activePopupWidget()) {
            QWidget* above = popup;
            while (above && above != menu) above = above->parentWidget();
            if (!above) break;
            popup->close();
            if (popup == menu || QApplication::activePopupWidget() == popup) break;
        }
    });
}

void CWindowAccess::asGroup(QWidget* widget) {
    mark(widget, Group);
}

void CWindowAccess::chooserNamedInWords(QComboBox* chooser) {
    mark(chooser, NamedChooser);
}

void CWindowAccess::editFieldNamedAsChooser(QComboBox* chooser) {
    if (chooser && chooser->lineEdit())
        chooser->lineEdit()->setAccessibleName(CChooserAccessible::nameInWords(chooser));
}

void CWindowAccess::asMessage(QWidget* label) {
    mark(label, Message);
}

bool CWindowAccess::showsFocusFrame(QWidget const* widget) {
    if (!widget || !widget->hasFocus()) return false;
    return widget->window()->testAttribute(Qt::WA_KeyboardFocusChange) || isTextField(QApplication::focusWidget());
}
