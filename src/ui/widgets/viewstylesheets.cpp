/*
 * Supplies the style sheet texts and the set-up that scrolled views have in common. The three text
 * functions hold no state and take no input. setUpScrolledView puts a page into its view, uses
 * viewScrollBarStylesheet both to set the sheet and to tell whether it is already there, and ends
 * with clearBackground.
 */
#include "ui/widgets/viewstylesheets.h"

#include <QBrush>
#include <QPalette>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringList>
#include <QWidget>

QString viewScrollBarStylesheet() {
    const QString noPage =
        QStringLiteral("QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }");
    // Where two rules of equal weight name the same part, the later one wins, so the order
    // matters: the 20px line buttons replace the 0px ones above them and fill the 20px that the
    // bar's margin leaves free at each end.
    return QStringList{
        QStringLiteral(
            "QScrollBar:vertical { border: none; background: #ffffff; width: 12px; margin: 20px 0 20px 0; }"),
        QStringLiteral("QScrollBar::handle:vertical { background: #dedede; min-height: 20px; }"),
        QStringLiteral("QScrollBar::handle:vertical:hover { background: #cccccc; min-height: 20px; }"),
        QStringLiteral("QScrollBar::add-line:vertical { border: none; background: #ffffff; height: 0px; "
                       "subcontrol-position: bottom; subcontrol-origin: margin; }"),
        QStringLiteral("QScrollBar::sub-line:vertical { border: none; background: #ffffff; height: 0px; "
                       "subcontrol-position: top; subcontrol-origin: margin; }"),
        noPage,
        noPage,
        QStringLiteral("QScrollBar::add-line:vertical { border: none; background: #eeeeee; height: 20px; "
                       "subcontrol-position: bottom; subcontrol-origin: margin; }"),
        QStringLiteral("QScrollBar::sub-line:vertical { border: none; background: #eeeeee; height: 20px; "
                       "subcontrol-position: top; subcontrol-origin: margin; }"),
        QStringLiteral("QScrollBar::add-line:vertical:hover { border: none; background: #dedede; height: 20px; "
                       "subcontrol-position: bottom; subcontrol-origin: margin; }"),
        QStringLiteral("QScrollBar::sub-line:vertical:hover { border: none; background: #dedede; height: 20px; "
                       "subcontrol-position: top; subcontrol-origin: margin; }"),
        QStringLiteral("QScrollBar::up-arrow:vertical{ border: none; height:4px; width:8px; "
                       "background:url(:/main/images/uup.png); }"),
        QStringLiteral("QScrollBar::down-arrow:vertical { border: none; height:4px; width:8px; "
                       "background:url(:/main/images/ddn.png); }"),
        noPage}
        .join(QLatin1Char(' '));
}

QString formEditStylesheet() {
    return QStringLiteral("QLineEdit { border-radius: 4px; border: 1px solid #A0A0A0; font-size: 13px; height: 32px;}");
}

QString borderedButtonFrameStylesheet() {
    return QStringLiteral("QLabel { border-radius: 4px; border: 1px solid #A0A0A0; } QLabel::hover { border:none; }");
}

void clearBackground(QWidget* widget) {
    // palette() is changed as a copy and must be set back; roles other than the background keep
    // their brushes.
    QPalette palette = widget->palette();
    palette.setBrush(QPalette::All, widget->backgroundRole(), QBrush(Qt::transparent));
    widget->setPalette(palette);
}

void setUpScrolledView(QScrollArea* view, QWidget* page, bool onScrollBars) {
    // The page's size hint is its least height, and it grows into any spare height; a page taller
    // than the view scrolls.
    page->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::MinimumExpanding);
    // Set again, it would adjust the scroll bars once more later.
    if (!view->widgetResizable()) view->setWidgetResizable(true);
    // The view owns the page from here on and deletes it when another page takes its place.
    view->setWidget(page);
    view->setContentsMargins(0, 0, 0, 0);
    // Set once: the same sheet again would polish everything under it once more.
    QList<QWidget*> styled{view};
    if (onScrollBars) styled = {view->verticalScrollBar(), view->horizontalScrollBar()};
    for (QWidget* widget : styled)
        if (widget->styleSheet() != viewScrollBarStylesheet()) widget->setStyleSheet(viewScrollBarStylesheet());
    view->setAutoFillBackground(true);
    clearBackground(view);
}
