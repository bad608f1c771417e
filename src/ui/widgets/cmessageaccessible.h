#pragma once

#include <QAccessibleWidget>

class CStackedListItem;

// A message of the message list for screen readers: the coloured strip that shows
// its text. A strip the list announces is a notification: screen readers speak one
// as it shows (Qt's own alert event never reaches the desktop's accessibility bus, a
// notification that becomes showing does). Every other strip is static text. Named
// by its text without markup; its description is the same whole text.
class CMessageAccessible : public QAccessibleWidget {
public:
    // The row's label (the strip).
    explicit CMessageAccessible(QWidget* label);

    QAccessible::Role role() const override;
    QString text(QAccessible::Text t) const override;

    // The message as it is heard: its rich text without markup.
    static QString plainText(QString const& text);

private:
    CStackedListItem const* row() const;
};
