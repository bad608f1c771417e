#pragma once

#include <QList>
#include <QScrollArea>
#include <QString>
#include <QUuid>
#include <memory>

#include "foundation/exception.h"
#include "model/cmainwindowview.h"
#include "ui/list/addoninsertinfo.h"
#include "ui/list/caddonlistitem.h"

class CMainWindow;
class CNormalViewPage;
class QLabel;

// The scrollable add-on list, page 0 of the window: the rows in display order,
// filtered by name, sorted, with a changed mark and a text while it holds no row.
//
// Refilling frees the old rows at once, with their page, before the new ones are made.
// A refill adds its rows in bulk, as one step (the BulkAdd the view hands out): they
// go onto the hidden page and are laid out, filtered, sorted and sized once when the
// step ends, so the list costs the same for each row however long it is. A filter
// change shows and hides only the rows whose visibility changes and lays the page out
// once. The four members that serve the window's new-mapping row live in
// cnormalview_newmapping.cpp.
class CNormalView : public QScrollArea, public CNormalListView {
    Q_OBJECT
public:
    // The parent must be the main window: the new-mapping row is reached through it.
    explicit CNormalView(QWidget* parent);
    ~CNormalView() override;

    // ---- rows
    // Appends the row; `mappingLook` gives it the look of the mapping view at once.
    // No duplicate check.
    void addItem(CAddonListItem* item, bool mappingLook);
    // Rows added while the returned step lives wait on the hidden page, its updates
    // off. When it goes, by any way out of the caller, every row is put in order
    // (stable by the key and order, as sort()), those that the filter lets through are
    // shown, the Tab stops chained, the page sized and shown again. Null while a step
    // is under way: that one ends the bulk add.
    class BulkAdd;
    std::unique_ptr<BulkAdd> beginBulkAdd(int sortKey, int sortOrder);
    bool isBulkAdding() const;
    // The parent for a new row: the page that will hold it (made elsewhere, a row
    // would be moved there, with all its controls).
    QWidget* rowParent() const;
    void removeItem(CAddonListItem* item);
    void removeItemAt(int index) override;
    CAddonListItem* itemAt(int index) const override;
    CAddonListItem* itemAt(QUuid const& addonGuid, QUuid const& mappingGuid) const;
    int itemCount() const override;
    QList<CAddonRowView*> items() const override;
    // Every row freed (at once, unless a menu or dialog is open: a row's own handler
    // may be waiting in it; then with the old page, later) and a new page; a bulk add
    // under way goes on onto the new page.
    void clearList() override;
    void displayAllItems();
    // Only the rows whose name holds the text (ignoring case); empty: every row. Only
    // the rows whose visibility changes are shown or hidden.
    void setFilter(QString filter);
    // Stable, by name (ESortKey 4 and any other key), simulator code (8) or installed
    // cycle and revision (16); ties in name order, then as they were.
    void sort(int key, int order, int displayState);
    // 40 pixels a shown row (48 for one) as the page's height.
    void updateHeight() override;
    // Lays the page out now and scrolls the row into view.
    void scrollToRow(CAddonListItem* item);
    void setPathLabelVisible(bool visible);
    bool isChanged() const override;
    void save() override;
    int getAutomaticallyMappedAddonCount() const override;
    void setWelcomeText(QString text);

    // ---- the window's new-mapping row (cnormalview_newmapping.cpp)
    // Refills the row's add-on chooser, then sizes the list.
    void updateSupportedAddon();

public slots:
    // Shows the row when hidden, then refills its add-on chooser.
    void onAddAddonButtonClicked();
    // Hides the row; its choices stay.
    void onAddonRevertButtonClicked();
    // The list's duplicate check of a mapping made in the row.
    void onAddonSelected(AddonInsertInfo const& selectedInfo);

signals:
    void onAddonAdded(AddonInsertInfo selectedInfo);
    void addonAddError(Exception ex);
    void onAddonRemoved(QUuid addonGuid, QUuid mappingGuid);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void initializeStyles();
    // The row's name holds the filter text (ignoring case), or there is no filter.
    bool passesFilter(CAddonListItem const* item) const;
    // The page lays out the rows that the filter lets through (`everyRow`: all), in
    // list order; those whose visibility changes are shown or hidden, with the page
    // laid out and painted once.
    void showFilteredRows(bool everyRow = false);
    // The page takes rows in bulk: hidden, its updates off.
    void holdPage();
    // Ends the bulk add: rows in order, filtered, chained, the page sized and shown.
    void endBulkAdd(int sortKey, int sortOrder);
    // Rows that show the same add-on name have their controls named with their
    // simulator too: the rows of that name, or every row.
    void nameSharedRows(QString const& name);
    void nameSharedRows();
    // Tab goes through the rows in the order they stand, right after the list itself:
    // a row's controls join the window's Tab chain at its end when they are made.
    void orderTabStops();

    CNormalViewPage* m_page = nullptr;
    QList<CAddonListItem*> m_items;
    bool m_changed = false;
    // The bulk add under way; it clears this when it ends.
    BulkAdd* m_bulk = nullptr;
    CMainWindow* m_window = nullptr;
    QString m_filter;
    QLabel* m_emptyLabel = nullptr;
};

// One bulk add of rows (CNormalView::beginBulkAdd); its end lays the list out.
class CNormalView::BulkAdd {
public:
    ~BulkAdd();
    BulkAdd(BulkAdd const&) = delete;
    BulkAdd& operator=(BulkAdd const&) = delete;
    // The sorting the rows take at the end, if it changed since the start.
    void setSorting(int sortKey, int sortOrder);

private:
    friend class CNormalView;
    BulkAdd(CNormalView* view, int sortKey, int sortOrder);

    CNormalView* m_view;
    int m_sortKey;
    int m_sortOrder;
};
