/*
 * Wraps the welcome page in a scroll area that resizes it with the viewport; the page's size hint
 * is its minimum height, and spare height goes to it.
 */
#include "ui/cwelcomeview.h"

#include "ui/cwelcomeviewpage.h"
#include "ui/viewstylesheets.h"

CWelcomeView::CWelcomeView(QWidget* parent) : QScrollArea(parent) {
    m_page = new CWelcomeViewPage(this);
    m_page->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::MinimumExpanding);
    setWidgetResizable(true);
    setWidget(m_page);
    setContentsMargins(0, 0, 0, 0);
    setStyleSheet(viewScrollBarStylesheet());
}

CWelcomeView::~CWelcomeView() = default;

CWelcomeViewPage* CWelcomeView::page() const {
    return m_page;
}
