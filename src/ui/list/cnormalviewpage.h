#pragma once

#include <QList>

#include "ui/widgets/cpagebase.h"

class CAddNewMappingItem;
class CAddonListItem;
class QVBoxLayout;

// The page of the add-on list: a vertical box holding the rows in display order.
// Its palette is transparent: the list shows the window's background.
class CNormalViewPage : public CPageBase {
    Q_OBJECT
public:
    explicit CNormalViewPage(QWidget* parent);
    ~CNormalViewPage() override;

    void addItem(CAddonListItem* item);
    void removeItem(CAddonListItem* item);
    void setAddItem(CAddNewMappingItem* item);
    int widgetCount() const;
    void clearItem();
    // The layout holds these rows, in this order, and nothing else: the items of rows
    // it held are kept (a row new to it is added while hidden, so the layout does not
    // ask it to be shown later), the others taken out.
    void layOutRows(QList<CAddonListItem*> const& rows);
    QVBoxLayout* contentLayout() const;

signals:
    void onAddButtonClicked();

private:
    void initializeStyles();
    bool holdsExactly(QList<CAddonListItem*> const& rows) const;

    QVBoxLayout* m_layout = nullptr;
};
