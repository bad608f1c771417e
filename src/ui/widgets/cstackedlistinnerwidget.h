#pragma once

#include <QWidget>

class CStackedListItem;
class QVBoxLayout;

// The column of message rows inside the message list; narrows a removed row to
// nothing before it takes it out.
class CStackedListInnerWidget : public QWidget {
    Q_OBJECT
public:
    explicit CStackedListInnerWidget(QWidget* parent);
    ~CStackedListInnerWidget() override;

    // At the top of the column, or at its bottom.
    void addItem(CStackedListItem* item, bool atTop);
    // Starts the 200 ms closing animation; itemRemoved follows once the row is out of
    // the column.
    void removeItem(CStackedListItem* item);
    // The rows in the column's order, top first.
    QList<CStackedListItem*> rows() const;

signals:
    void itemRemoved(CStackedListItem* item);

private slots:
    void animationFinished();

private:
    QVBoxLayout* m_layout = nullptr;
};
