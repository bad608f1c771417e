#pragma once

#include <QScrollArea>

class CWelcomeViewPage;

// A scrolled welcome view with its page. Part of the view family; the window does not
// show it.
class CWelcomeView : public QScrollArea {
    Q_OBJECT
public:
    explicit CWelcomeView(QWidget* parent);
    ~CWelcomeView() override;

    CWelcomeViewPage* page() const;

private:
    CWelcomeViewPage* m_page = nullptr;
};
