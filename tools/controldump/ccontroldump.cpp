/*
 * Walks the object tree under a root widget, turns each named widget or action into a
 * ControlState, and either hands the records out or prints them as text. collect() visits the tree
 * and lets isNamed() pick the objects; describe() fills one record, with checkWord() and
 * widgetText() supplying the parts that depend on the widget's class. The public lookup and the
 * text both start from a fresh states() call, so nothing is kept between calls.
 */
#include "ccontroldump.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QStringList>
#include <QWidget>
#include <algorithm>

namespace {

// Qt names its own helper objects with a qt_ prefix, such as qt_scrollarea_viewport; they are left
// out like the unnamed ones.
bool isNamed(QObject* object) {
    const QString name = object->objectName();
    return !name.isEmpty() && !name.startsWith(QLatin1String("qt_"));
}

QString checkWord(QWidget* widget) {
    // The check box goes before its base class QAbstractButton: only here can the third state be
    // told apart, since isChecked() is true for a partly checked box as well.
    if (auto* box = qobject_cast<QCheckBox*>(widget)) {
        if (box->checkState() == Qt::PartiallyChecked) return QStringLiteral("partly checked");
        return box->isChecked() ? QStringLiteral("checked") : QStringLiteral("unchecked");
    }
    if (auto* button = qobject_cast<QAbstractButton*>(widget); button && button->isCheckable())
        return button->isChecked() ? QStringLiteral("checked") : QStringLiteral("unchecked");
    return QString();
}

QString widgetText(QWidget* widget) {
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
    if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        // A password never reaches a dump: only its length.
        if (edit->echoMode() != QLineEdit::Normal) return QString(edit->text().size(), QLatin1Char('*'));
        return edit->text();
    }
    // The index counts from 0, so the first page reads "page 0"; a stack without pages reads "page
    // -1".
    if (auto* stack = qobject_cast<QStackedWidget*>(widget))
        return QStringLiteral("page %1").arg(stack->currentIndex());
    return QString();
}

ControlState describe(QWidget* root, QObject* object) {
    ControlState s;
    s.name = object->objectName();
    s.kind = QString::fromLatin1(object->metaObject()->className());
    QStringList words;
    if (auto* action = qobject_cast<QAction*>(object)) {
        words << (action->isVisible() ? QStringLiteral("shown") : QStringLiteral("hidden"));
        if (action->isCheckable())
            words << (action->isChecked() ? QStringLiteral("checked") : QStringLiteral("unchecked"));
        if (!action->isEnabled()) words << QStringLiteral("disabled");
        s.text = action->text();
        // An action without a tool tip of its own reports its text, stripped of the mnemonic mark.
        // Such a tip says nothing new and is dropped: text "&Open" with tip "Open" gives an empty
        // one. text() returns a copy, so remove() leaves the action unchanged.
        s.toolTip = action->toolTip() == action->text().remove(QLatin1Char('&')) ? QString() : action->toolTip();
    } else if (auto* widget = qobject_cast<QWidget*>(object)) {
        // isVisibleTo() also works while the root is not on screen. Menus and dialogs are windows
        // of their own, so they are asked directly whether they are open.
        const bool shown = widget == root || widget->isWindow() ? widget->isVisible() : widget->isVisibleTo(root);
        words << (shown ? QStringLiteral("shown") : QStringLiteral("hidden"));
        const QString check = checkWord(widget);
        if (!check.isEmpty()) words << check;
        // isEnabled() is also false when a parent is disabled, so every control in a disabled
        // group carries the word.
        if (!widget->isEnabled()) words << QStringLiteral("disabled");
        s.text = widgetText(widget);
        s.toolTip = widget->toolTip();
        if (shown) s.place = QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    }
    s.state = words.join(QLatin1Char(' '));
    return s;
}

void collect(QWidget* root, QObject* object, QList<ControlState>* out) {
    if ((qobject_cast<QWidget*>(object) || qobject_cast<QAction*>(object)) && isNamed(object))
        out->append(describe(root, object));
    // The walk goes on below unnamed objects too, so a named button in an unnamed container is
    // found. A parent comes before its children.
    for (QObject* child : object->children()) collect(root, child, out);
}

// A line break in the text becomes the two characters \n, which keeps each control on one line of
// the dump.
QString quoted(QString text) {
    text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

}  // namespace

QList<ControlState> CControlDump::states(QWidget* root) {
    QList<ControlState> out;
    // A null root gives an empty list, and with it "missing" from state() and an empty text.
    if (root) collect(root, root, &out);
    return out;
}

QString CControlDump::state(QWidget* root, QString const& name) {
    // If several controls share the name, the first in tree order answers.
    for (ControlState const& s : states(root))
        if (s.name == name) return s.state;
    return QStringLiteral("missing");
}

QString CControlDump::text(QWidget* root) {
    // By name: raising a widget reorders the object tree, the names stay.
    QList<ControlState> all = states(root);
    // The sort must be stable: controls of the same name, such as the buttons repeated in each
    // row, keep their tree order.
    std::stable_sort(all.begin(), all.end(),
                     [](ControlState const& a, ControlState const& b) { return a.name < b.name; });
    QString out;
    for (ControlState const& s : qAsConst(all)) {
        out += s.name + QStringLiteral(" (") + s.kind + QStringLiteral("): ") + s.state;
        if (!s.text.isEmpty()) out += QLatin1Char(' ') + quoted(s.text);
        if (!s.toolTip.isEmpty()) out += QStringLiteral(" tip=") + quoted(s.toolTip);
        if (!s.place.isNull())
            out += QStringLiteral(" at %1,%2 %3x%4")
                       .arg(s.place.x())
                       .arg(s.place.y())
                       .arg(s.place.width())
                       .arg(s.place.height());
        out += QLatin1Char('\n');
    }
    return out;
}
