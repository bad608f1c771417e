#include "ui/widgets/cchooseraccessible.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>

#include "ui/widgets/cbuttonaccessible.h"

CChooserAccessible::CChooserAccessible(QComboBox* chooser) : QAccessibleWidget(chooser, QAccessible::ComboBox) {}

QComboBox* CChooserAccessible::chooser() const {
    return static_cast<QComboBox*>(widget());
}

namespace {

// The label that stands for the chooser, a sibling as QLabel::setBuddy wants it (and
// as Qt looks for the labelled-by relation).
QLabel const* labelOf(QComboBox const* chooser) {
    if (QWidget const* parent = chooser->parentWidget())
        for (QLabel const* label : parent->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
            if (label->buddy() == chooser) return label;
    return nullptr;
}

}  // namespace

QString CChooserAccessible::nameInWords(QComboBox const* chooser) {
    if (!chooser) return QString();
    if (!chooser->accessibleName().isEmpty()) return chooser->accessibleName();
    if (QLabel const* label = labelOf(chooser)) return CButtonAccessible::withoutMnemonics(label->text()).trimmed();
    return QString();
}

QString CChooserAccessible::heardName(QComboBox const* chooser) {
    if (!chooser) return QString();
    const QString entry = chooser->currentText();  // an editable one's: what its edit field holds
    // With a label the caption comes by the relation: said again in the name, a
    // screen reader would say it twice.
    const QString caption = labelOf(chooser) ? QString() : chooser->accessibleName();
    if (entry.isEmpty()) return nameInWords(chooser);
    // An entry that says the caption already (a prompt: "Install into...") stands alone.
    if (caption.isEmpty() || entry.startsWith(caption, Qt::CaseInsensitive)) return entry;
    return QStringLiteral("%1: %2").arg(caption, entry);
}

int CChooserAccessible::childCount() const {
    // The list, and the edit field of an editable chooser.
    return chooser()->isEditable() ? 2 : 1;
}

QAccessibleInterface* CChooserAccessible::child(int index) const {
    if (index == 0) return QAccessible::queryAccessibleInterface(chooser()->view());
    if (index == 1 && chooser()->isEditable()) return QAccessible::queryAccessibleInterface(chooser()->lineEdit());
    return nullptr;
}

int CChooserAccessible::indexOfChild(QAccessibleInterface const* child) const {
    if (!child) return -1;
    if (child->object() == chooser()->view()) return 0;
    if (chooser()->isEditable() && child->object() == chooser()->lineEdit()) return 1;
    return -1;
}

QAccessibleInterface* CChooserAccessible::childAt(int x, int y) const {
    QLineEdit* edit = chooser()->isEditable() ? chooser()->lineEdit() : nullptr;
    if (edit && QRect(edit->mapToGlobal(QPoint(0, 0)), edit->size()).contains(x, y)) return child(1);
    return nullptr;
}

QString CChooserAccessible::text(QAccessible::Text t) const {
    QString text;
    switch (t) {
        case QAccessible::Name:
            text = heardName(chooser());
            break;
        case QAccessible::Value:
            text = chooser()->currentText();  // an editable one's: what its edit field holds
            break;
        case QAccessible::Accelerator:
            text = QKeySequence(Qt::Key_Down).toString(QKeySequence::NativeText);
            break;
        default:
            break;
    }
    return text.isEmpty() ? QAccessibleWidget::text(t) : text;
}

QStringList CChooserAccessible::actionNames() const {
    return QStringList{showMenuAction(), pressAction()};
}

QString CChooserAccessible::localizedActionDescription(QString const& actionName) const {
    if (actionName == showMenuAction() || actionName == pressAction())
        return QComboBox::tr("Open the combo box selection popup");
    return QAccessibleWidget::localizedActionDescription(actionName);
}

void CChooserAccessible::doAction(QString const& actionName) {
    if (actionName != showMenuAction() && actionName != pressAction()) return;
    if (chooser()->view()->isVisible())
        chooser()->hidePopup();
    else
        chooser()->showPopup();
}

QStringList CChooserAccessible::keyBindingsForAction(QString const& actionName) const {
    Q_UNUSED(actionName);
    return QStringList();
}
