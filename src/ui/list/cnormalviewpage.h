#pragma once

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
    QVBoxLayout* contentLayout() const;

signals:
    void onAddButtonClicked();

private:
    void initializeStyles();

    QVBoxLayout* m_layout = nullptr;
};
