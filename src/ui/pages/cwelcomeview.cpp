/*
 * Makes the page and hands it, with the scroll area itself, to the set-up shared by scrolled
 * views.
 */
#include "ui/pages/cwelcomeview.h"

#include "ui/pages/cwelcomeviewpage.h"
#include "ui/widgets/viewstylesheets.h"

CWelcomeView::CWelcomeView(QWidget* parent) : QScrollArea(parent) {
    m_page = new CWelcomeViewPage(this);
    setUpScrolledView(this, m_page);
    setAccessibleName(tr("Welcome"));
}

CWelcomeView::~CWelcomeView() = default;

CWelcomeViewPage* CWelcomeView::page() const {
    return m_page;
}
