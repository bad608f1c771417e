/*
 * Starts empty and gets its layout and account panel only when initializeStyle is called; until
 * then accountPanel returns null.
 */
#include "ui/pages/csettingsinnerwidget.h"

#include <QVBoxLayout>

#include "ui/pages/caccountsettings.h"

CSettingsInnerWidget::CSettingsInnerWidget(QObject* parent) : QWidget(qobject_cast<QWidget*>(parent)) {}

CSettingsInnerWidget::~CSettingsInnerWidget() {
    // Both go with the widget; this only lets them go a turn earlier.
    if (m_layout) m_layout->deleteLater();
    if (m_accountPanel) m_accountPanel->deleteLater();
}

void CSettingsInnerWidget::initializeStyle() {
    // A widget takes one layout, so a repeated call keeps the first panel.
    if (m_layout) return;
    m_layout = new QVBoxLayout(this);
    m_accountPanel = new CAccountSettings(this, tr("Account"));
    m_layout->addWidget(m_accountPanel);
}

CAccountSettings* CSettingsInnerWidget::accountPanel() const {
    return m_accountPanel;
}
