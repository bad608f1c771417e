#include "ui/widgets/cmessageaccessible.h"

#include <QLabel>
#include <QTextDocument>
#include <QTextDocumentFragment>

#include "ui/widgets/cstackedlistitem.h"

CMessageAccessible::CMessageAccessible(QWidget* label) : QAccessibleWidget(label, QAccessible::StaticText) {}

CStackedListItem const* CMessageAccessible::row() const {
    return qobject_cast<CStackedListItem const*>(widget()->parentWidget());
}

QAccessible::Role CMessageAccessible::role() const {
    // Asked each time: the interface may be made before the list decides whether the
    // message is announced (when its text is set), and it is decided before it shows.
    CStackedListItem const* item = row();
    return item && item->announced() ? QAccessible::Notification : QAccessible::StaticText;
}

QString CMessageAccessible::text(QAccessible::Text t) const {
    auto const* label = qobject_cast<QLabel const*>(widget());
    if (t == QAccessible::Name && label) return plainText(label->text());
    return QAccessibleWidget::text(t);
}

QString CMessageAccessible::plainText(QString const& text) {
    if (!Qt::mightBeRichText(text)) return text;
    return QTextDocumentFragment::fromHtml(text).toPlainText();
}
