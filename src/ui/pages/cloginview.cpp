#include "ui/pages/cloginview.h"

#include "foundation/cnetworkstatus.h"
#include "foundation/requestfailure.h"
#include "session/cinitializer.h"
#include "session/cuser.h"
#include "ui/pages/cloginviewpage.h"
#include "ui/widgets/viewstylesheets.h"

namespace {

// The session's code of an authentication failure during a login.
const int kAuthenticationFailed = -101;

// Why nothing can be sent while the probe finds the server's host out of reach, in
// the words a start-up uses for the same failure.
QString offlineText() {
    RequestFailure unreachable;
    unreachable.kind = RequestFailure::Unreachable;
    unreachable.network = QNetworkReply::HostNotFoundError;
    return CUser::requestFailureText(unreachable);
}

}  // namespace

CLoginView::CLoginView(QWidget* parent) : QScrollArea(parent) {
    initializeStyles();
}

CLoginView::~CLoginView() = default;

CLoginViewPage* CLoginView::page() const {
    return m_page;
}

void CLoginView::initializeStyles() {
    m_page = new CLoginViewPage(this);
    m_page->setObjectName(QStringLiteral("loginViewPage"));
    setUpScrolledView(this, m_page);
    connect(m_page, &CLoginViewPage::loginButtonClicked, this, &CLoginView::onLoginButtonPressed);
}

void CLoginView::onLoginButtonPressed(QString username, QString password) {
    if (!CNetworkStatus::instance()->isConnected()) {
        emit loginNotSent(offlineText());
        return;
    }
    emit validatingUser();
    CUser* user = CUser::instance();
    if (!m_relayingUserErrors) {
        // Once for the view's life: later logins share it, so one error is relayed once.
        m_relayingUserErrors = true;
        connect(user, &CUser::error, this, &CLoginView::onUserError, Qt::DirectConnection);
        // The password has done its work once a login holds: it does not wait in the
        // field for the rest of the session.
        connect(
            user, &CUser::onRESTCompleted, this,
            [this](ERESTService service, QJsonDocument) {
                if (service == RESTLogin && m_page) m_page->clearPassword();
            },
            Qt::DirectConnection);
    }
    // Without a current cycle (the server was away at start) the sequencer fetches it
    // first, so a login works once the server is back.
    CInitializer::instance()->loginWithPassword(username, password);
}

void CLoginView::onUserError(Exception ex) {
    if (ex.code == kAuthenticationFailed) emit userAuthFailed(ex);
}
