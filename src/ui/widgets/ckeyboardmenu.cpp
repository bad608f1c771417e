#include "ui/widgets/ckeyboardmenu.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QToolButton>

namespace {

// Watches one menu: at its showing it moves onto the first entry as the Down key does
// (an entry with a sub-menu is only marked, not opened), then ends with the menu's
// hiding.
class FirstEntry : public QObject {
public:
    explicit FirstEntry(QMenu* menu) : QObject(menu), m_menu(menu) { menu->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != m_menu) return false;
        switch (event->type()) {
            // After the menu's own handling of its showing, which would open the
            // sub-menu of an entry already active.
            case QEvent::ShowToParent:
                if (!m_menu->activeAction()) {
                    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
                    QCoreApplication::sendEvent(m_menu, &down);
                }
                m_shown = true;
                break;
            case QEvent::KeyPress:
                // The key that opened the menu, held down, is no choice made in it
                // (a held Space would take the first entry).
                if (m_shown && !m_released && static_cast<QKeyEvent*>(event)->isAutoRepeat()) return true;
                m_released = true;
                break;
            case QEvent::KeyRelease:
                if (!static_cast<QKeyEvent*>(event)->isAutoRepeat()) m_released = true;
                break;
            case QEvent::Hide:
                if (m_shown) {
                    m_menu->removeEventFilter(this);
                    deleteLater();
                }
                break;
            default:
                break;
        }
        return false;
    }

private:
    QMenu* m_menu;
    bool m_shown = false;
    bool m_released = false;
};

}  // namespace

bool CKeyboardMenu::isOpenKey(QKeyEvent const* event) {
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    return (event->key() == Qt::Key_Down && modifiers == Qt::AltModifier) ||
           (event->key() == Qt::Key_F4 && modifiers == Qt::NoModifier);
}

bool CKeyboardMenu::isPressKey(QKeyEvent const* event) {
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    return modifiers == Qt::NoModifier &&
           (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter);
}

void CKeyboardMenu::showMenu(QToolButton* button, bool fromKeyboard) {
    if (!button || !button->menu()) return;
    QPointer<QObject> first = fromKeyboard ? startOnFirstEntry(button->menu()) : nullptr;
    button->showMenu();
    // A menu that did not show (an empty one) is not left waiting for the next.
    delete first.data();
}

QObject* CKeyboardMenu::startOnFirstEntry(QMenu* menu) {
    return menu ? new FirstEntry(menu) : nullptr;
}
