#include "ui/cloginviewpage.h"

// Placeholder: an empty page. The login work builds the form here.

CLoginViewPage::CLoginViewPage(QWidget* parent) : CPageBase(parent) {}

CLoginViewPage::~CLoginViewPage() = default;
