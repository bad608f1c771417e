/*
 * Builds the login form in code and turns what is typed into one signal. A change in either field
 * re-checks both and sets the button's enabled state, which gates both ways of submitting. A click
 * and Return end in the same handler, which reads the fields and emits loginButtonClicked. The
 * page sends nothing itself: its view takes the signal from there and calls clearPassword when a
 * login has completed.
 */
#include "ui/pages/cloginviewpage.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QShowEvent>
#include <QSpacerItem>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/widgets/viewstylesheets.h"

CLoginViewPage::CLoginViewPage(QWidget* parent) : CPageBase(parent) {
    initializeStyles();
}

CLoginViewPage::~CLoginViewPage() = default;

void CLoginViewPage::initializeStyles() {
    auto formEdit = [this](char const* name, QString const& placeholder) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QLatin1String(name));
        edit->setFixedWidth(320);
        edit->setStyleSheet(formEditStylesheet());
        edit->setPlaceholderText(placeholder);
        // textChanged also fires when code changes the text, so clearPassword reaches this handler
        // too. Both fields share the two handlers, and the edits exist before the button does.
        connect(edit, &QLineEdit::textChanged, edit, [this] { onLoginFieldEdited(); });
        connect(edit, &QLineEdit::returnPressed, edit, [this] { onLoginReturnPressed(); });
        return edit;
    };
    m_usernameEdit = formEdit("usernameEdit", tr("Username"));
    m_passwordEdit = formEdit("passwordEdit", tr("Password"));
    // A placeholder is no name: screen readers hear these.
    m_usernameEdit->setAccessibleName(tr("User name"));
    m_passwordEdit->setAccessibleName(tr("Password"));
    m_passwordEdit->setEchoMode(QLineEdit::Password);

    m_loginFormButton = new QToolButton(this);
    m_loginFormButton->setObjectName(QStringLiteral("loginFormButton"));
    m_loginFormButton->setIcon(QIcon(QPixmap(QStringLiteral(":/main/images/account.png"))));
    m_loginFormButton->setText(tr("&Login"));
    m_loginFormButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_loginFormButton->setCursor(Qt::PointingHandCursor);
    m_loginFormButton->setAutoRaise(true);
    m_loginFormButton->setFixedSize(96, 32);
    m_loginFormButton->setAutoFillBackground(true);
    QFont font = m_loginFormButton->font();
    font.setPixelSize(13);
    font.setWeight(QFont::Bold);
    m_loginFormButton->setFont(font);
    // Both fields start empty and no textChanged has come yet, so the starting state is set by
    // hand.
    m_loginFormButton->setEnabled(false);
    connect(m_loginFormButton, &QToolButton::clicked, this, &CLoginViewPage::onLoginButtonClicked);

    // A child of the button, so it moves and hides with it. At y 1 with height 30 it leaves one
    // pixel free above and below in the button's 32.
    m_loginFormButtonFrame = new QLabel(m_loginFormButton);
    m_loginFormButtonFrame->setObjectName(QStringLiteral("loginFormButtonFrame"));
    m_loginFormButtonFrame->setGeometry(0, 1, 96, 30);
    m_loginFormButtonFrame->setStyleSheet(borderedButtonFrameStylesheet());

    m_formLayout = new QFormLayout;
    m_formLayout->setObjectName(QStringLiteral("formLayout"));
    m_formLayout->setSizeConstraint(QLayout::SetMaximumSize);
    m_formLayout->setFormAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    m_formLayout->setContentsMargins(20, 20, 20, 20);
    m_buttonLayout = new QHBoxLayout;
    m_buttonLayout->setObjectName(QStringLiteral("buttonLayout"));
    m_buttonLayout->addWidget(m_loginFormButton, 0);
    // The stretch takes the spare width, which keeps the button at the left edge of its row.
    m_buttonLayout->addStretch(1);
    // A row given a single widget spans both columns, so the fields have no label beside them.
    m_formLayout->addRow(m_usernameEdit);
    m_formLayout->addRow(m_passwordEdit);
    m_formLayout->addRow(m_buttonLayout);

    // Spacers on all four sides keep the form in the middle of the page.
    m_leftSpacer = new QSpacerItem(0, 100, QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    m_rightSpacer = new QSpacerItem(0, 100, QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    m_topSpacer = new QSpacerItem(100, 0, QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    m_bottomSpacer = new QSpacerItem(100, 0, QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    // The side spacers need no width and the top and bottom ones no height, so they can shrink to
    // nothing on a small page. Both of a pair have the same hint and policy, so neither side is
    // favoured.
    m_middleLayout = new QHBoxLayout;
    m_middleLayout->setObjectName(QStringLiteral("middleLayout"));
    m_middleLayout->addItem(m_leftSpacer);
    m_middleLayout->addLayout(m_formLayout);
    m_middleLayout->addItem(m_rightSpacer);
    m_pageLayout = new QVBoxLayout(this);
    m_pageLayout->setObjectName(QStringLiteral("pageLayout"));
    m_pageLayout->addItem(m_topSpacer);
    m_pageLayout->addLayout(m_middleLayout);
    m_pageLayout->addItem(m_bottomSpacer);

    clearBackground(this);
}

void CLoginViewPage::showEvent(QShowEvent* event) {
    CPageBase::showEvent(event);
    // The page opens ready for the user name; a window coming back from the task bar
    // keeps the focus where the user left it.
    if (!event->spontaneous() && m_usernameEdit) m_usernameEdit->setFocus(Qt::OtherFocusReason);
}

// With the name "a", a password of six characters passes and one of five does not.
bool CLoginViewPage::enableLoginButton() const {
    if (!m_usernameEdit || !m_passwordEdit) return false;
    return m_usernameEdit->text().length() >= 1 && m_passwordEdit->text().length() > 5;
}

void CLoginViewPage::clearPassword() {
    if (m_passwordEdit) m_passwordEdit->clear();
}

void CLoginViewPage::onLoginFieldEdited() {
    if (m_loginFormButton) m_loginFormButton->setEnabled(enableLoginButton());
}

// Return comes from the line edit and bypasses the button, so the enabled state has to be tested
// here; a disabled button blocks clicks by itself.
void CLoginViewPage::onLoginReturnPressed() {
    if (m_loginFormButton && m_loginFormButton->isEnabled()) onLoginButtonClicked(false);
}

// A name typed as " Anna " is emitted as "anna".
void CLoginViewPage::onLoginButtonClicked(bool clicked) {
    Q_UNUSED(clicked);
    // The server knows user names in lower case; the password goes as typed.
    const QString username = m_usernameEdit->text().toLower().trimmed();
    const QString password = m_passwordEdit->text();
    emit loginButtonClicked(username, password);
}
