#pragma once

#include <QList>
#include <QScrollArea>
#include <QString>
#include <QUuid>

#include "foundation/exception.h"
#include "model/cmainwindowview.h"
#include "ui/addoninsertinfo.h"
#include "ui/caddonlistitem.h"

class CMainWindow;
class CNormalViewPage;
class QLabel;

// The scrollable add-on list, page 0 of the window: the rows in display order,
// filtered by name, sorted, with a changed mark and a text while it holds no row.
//
// Refilling hides the old rows at once and frees them later with their page. The
// four members that serve the window's new-mapping row live in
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
    void removeItem(CAddonListItem* item);
    void removeItemAt(int index) override;
    CAddonListItem* itemAt(int index) const override;
    CAddonListItem* itemAt(QUuid const& addonGuid, QUuid const& mappingGuid) const;
    int itemCount() const override;
    QList<CAddonRowView*> items() const override;
    void clearList() override;
    void displayAllItems();
    // Only the rows whose name holds the text (ignoring case); empty: every row.
    void setFilter(QString filter);
    // Stable, by name (ESortKey 4 and any other key), simulator code (8) or installed
    // cycle and revision (16); ties in name order, then as they were.
    void sort(int key, int order, int displayState);
    // 40 pixels a shown row (48 for one) as the page's height.
    void updateHeight() override;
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

    CNormalViewPage* m_page = nullptr;
    QList<CAddonListItem*> m_items;
    bool m_changed = false;
    CMainWindow* m_window = nullptr;
    QString m_filter;
    QLabel* m_emptyLabel = nullptr;
};
