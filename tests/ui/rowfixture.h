#pragma once

// What the tests of the filled add-on list share: rows built by the window from a
// supported add-on, and a task that keeps the command queue busy so that the tasks
// the window asks for wait where the test can count them.

#include <QMenu>
#include <QToolButton>
#include <QtTest>
#include <memory>

#include "commands/cprogramcommandqueue.h"
#include "commands/cqueueable.h"
#include "guikit.h"
#include "model/cmainwindowmodel.h"
#include "ui/list/caddonlistitem.h"
#include "ui/window/cmainwindow.h"

namespace rowfixture {

// Runs until the test hands it back: nothing queued after it starts meanwhile.
class QueueBlocker : public CQueueable {
public:
    QueueBlocker() : CQueueable(nullptr, new CommandInfo{QUuid::createUuid(), QUuid::createUuid(), COMMAND_BACKUP}) {}
    void run() override {}
    void stop() override {}

    // Takes the queue's only running place.
    bool block() { return CProgramCommandQueue::instance()->appendCommand(this); }
    // Frees it again; the queue deletes the task.
    void release() { CProgramCommandQueue::instance()->deleteTask(this); }
};

// No task waits or runs.
inline bool queueIdle() {
    CProgramCommandQueue* queue = CProgramCommandQueue::instance();
    return QTest::qWaitFor([queue] { return !queue->taskRunning() && queue->commandQueueEmpty(); }, 20000);
}

// The end of a test: its tasks finished (only the window's model hands them back to
// the queue), then the window and the catalogues gone. False when a task stayed.
inline bool closeWindow(std::unique_ptr<CMainWindow>& window) {
    const bool idle = queueIdle();
    window.reset();
    cvgui::clearCatalogues();
    return idle;
}

// The row the window builds for the add-on's mapping from a record as the model makes
// it (the newest data offered, the mapping's backups); null when it built none.
inline CAddonListItem* addRow(CMainWindow& window, cvgui::AddonFixture const& addon, int mapping, int cycle,
                              int revision, int color, bool saved = true) {
    ListItemMappingInfo info = cvgui::rowRecord(addon, mapping, cycle, revision, color);
    if (CMainWindowModel* model = window.model())
        info.backups =
            model->queryAllBackupItems().value(CMainWindowModel::backupKey(info.addonGuid, info.mappingGuid));
    CNormalView* list = window.normalView();
    const int before = list->itemCount();
    window.addMappedAddons(&info, saved);
    return list->itemCount() > before ? list->itemAt(list->itemCount() - 1) : nullptr;
}

// The row's Restore menu opened as the user opens it, by a click (and closed again
// with Escape): the menu the button then holds; `shown` gets what the menu showed.
inline QMenu* openRestoreMenu(CAddonListItem* row, QStringList* shown = nullptr) {
    cvgui::ModalAnswer answer(cvgui::ModalAnswer::cancel);
    cvgui::click(row, QStringLiteral("rowRestoreButton"));
    if (shown) *shown = answer.seen();
    return row->commandButtonCount() > 2 ? row->getButton(2)->menu() : nullptr;
}

// The add-on row a widget is part of (the row itself included); null outside the list.
inline CAddonListItem* rowOf(QWidget* widget) {
    for (QWidget* up = widget; up; up = up->parentWidget())
        if (auto* row = qobject_cast<CAddonListItem*>(up)) return row;
    return nullptr;
}

// A widget's key in the tests' tables: its object name, or, for a part of an add-on
// row (whose parts repeat their names in every row), "<add-on name>/<object name>".
inline QString keyOf(QWidget* widget) {
    if (!widget) return QStringLiteral("(nothing)");
    if (CAddonListItem* row = rowOf(widget)) return row->text() + QLatin1Char('/') + widget->objectName();
    return widget->objectName();
}

}  // namespace rowfixture
