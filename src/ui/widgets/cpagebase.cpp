/*
 * Passes the parent on as a widget, or null for a non-widget.
 */
#include "ui/widgets/cpagebase.h"

CPageBase::CPageBase(QObject* parent) : QWidget(qobject_cast<QWidget*>(parent)) {}

CPageBase::~CPageBase() = default;
