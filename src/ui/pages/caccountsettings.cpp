/*
 * Keeps a title for others to read; a parent that is no widget leaves it parentless.
 */
#include "ui/pages/caccountsettings.h"

CAccountSettings::CAccountSettings(QObject* parent, QString title)
    : QWidget(qobject_cast<QWidget*>(parent)), m_title(std::move(title)) {}

CAccountSettings::~CAccountSettings() = default;

QString CAccountSettings::title() const {
    return m_title;
}

void CAccountSettings::paint() {}
