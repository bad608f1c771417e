/*
 * Builds the welcome page from two labels in one grid column, the title in row 0 and the paragraph
 * in row 1, and hands both labels out to callers.
 */
#include "ui/pages/cwelcomeviewpage.h"

#include <QGridLayout>
#include <QLabel>

CWelcomeViewPage::CWelcomeViewPage(QObject* parent) : CPageBase(parent) {
    m_layout = new QGridLayout(this);
    m_titleLabel = new QLabel(tr("Welcome!"), this);
    m_titleLabel->setStyleSheet(QStringLiteral("QLabel{font-size: 48px;color:#aaaaaa;}"));
    m_layout->addWidget(m_titleLabel, 0, 0);
    // Unlike the title, this text does not go through tr(), so it reads the same in every
    // language.
    m_textLabel = new QLabel(
        QStringLiteral("Lorem Ipsum is simply dummy text of the printing and typesetting industry. "
                       "Its words stand in for the text to come, so that the page can be laid out before it is "
                       "written. Nobody is meant to read them closely. They only show how much room a paragraph "
                       "takes. Sooner or later the real words replace them."),
        this);
    // Without wrapping, the label would ask for the width of the whole paragraph on one line.
    m_textLabel->setWordWrap(true);
    m_layout->addWidget(m_textLabel, 1, 0);
}

CWelcomeViewPage::~CWelcomeViewPage() {
    // The layout goes with the page; this only lets it go a turn earlier.
    m_layout->deleteLater();
}

QLabel* CWelcomeViewPage::titleLabel() const {
    return m_titleLabel;
}

QLabel* CWelcomeViewPage::textLabel() const {
    return m_textLabel;
}
