#pragma once

#include <QString>

class QScrollArea;
class QWidget;

// Style sheets shared by the window's views and forms.

// The scroll bar of the scrolled views (the add-on list, the login, settings and
// welcome views).
QString viewScrollBarStylesheet();

// The line edits of the window, the login form and the settings form.
QString formEditStylesheet();

// The frame label laid over a bordered button: a thin grey rounded frame that
// vanishes while the pointer is over the button.
QString borderedButtonFrameStylesheet();

// Paints the widget's own background role transparent in every colour group, so
// what lies behind it (the window's theme) shows through.
void clearBackground(QWidget* widget);

// The common look of a scrolled view holding one page: the page resizes with the
// view, no margins, the view's scroll bar style and a transparent background. The
// scroll bar style goes on the view, or, with `onScrollBars`, on its scroll bars
// alone: a view of thousands of controls then holds none under a style sheet.
void setUpScrolledView(QScrollArea* view, QWidget* page, bool onScrollBars = false);
