#include "ui/cloginview.h"

#include "ui/cloginviewpage.h"

// Placeholder: an empty page in the scroll area. The login work builds the login here.

CLoginView::CLoginView(QWidget* parent) : QScrollArea(parent) {
    initializeStyles();
}

CLoginView::~CLoginView() = default;

void CLoginView::initializeStyles() {
    m_page = new CLoginViewPage(this);
    setWidgetResizable(true);
    setWidget(m_page);
}

void CLoginView::onLoginButtonPressed(QString username, QString password) {
    Q_UNUSED(username);
    Q_UNUSED(password);
}
