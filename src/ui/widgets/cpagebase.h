#pragma once

#include <QWidget>

// The plain base of the pages that the scrolled views hold (the add-on list page, the
// settings form, the login form, the welcome page). Adds nothing to QWidget.
class CPageBase : public QWidget {
    Q_OBJECT
public:
    // `parent` becomes the parent widget (when it is one); no window flags.
    explicit CPageBase(QObject* parent);
    ~CPageBase() override;
};
