#pragma once

#include "ui/widgets/cpagebase.h"

class QGridLayout;
class QLabel;

// The welcome view's page: a large title above a paragraph.
class CWelcomeViewPage : public CPageBase {
    Q_OBJECT
public:
    explicit CWelcomeViewPage(QObject* parent);
    ~CWelcomeViewPage() override;

    QLabel* titleLabel() const;
    QLabel* textLabel() const;

private:
    QLabel* m_titleLabel = nullptr;
    QLabel* m_textLabel = nullptr;
    QGridLayout* m_layout = nullptr;
};
