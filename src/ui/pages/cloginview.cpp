#include "ui/pages/cloginview.h"

#include "foundation/cioutils.h"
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
    // A click takes the focus into the view itself: screen readers then hear its name.
    setAccessibleName(tr("Login"));
    connect(m_page, &CLoginViewPage::loginButtonClicked, this, &CLoginView::onLoginButtonPressed);
    connect(CNetworkStatus::instance(), &CNetworkStatus::probeAnswered, this, &CLoginView::onProbeAnswered);
}

void CLoginView::onLoginButtonPressed(QString username, QString password) {
    CNetworkStatus* status = CNetworkStatus::instance();
    const QString address = CIOUtils::Path::serverUrl();
    if (!m_waitingForServer && status->verdictAddress() == address) {
        if (!status->isConnected()) {
            emit loginNotSent(offlineText());
            return;
        }
        emit validatingUser();
        sendLogin(username, password);
        return;
    }
    // The last verdict is about another address (one just replaced in the settings),
    // or there is none yet: it says nothing of this one. The server is asked, and the
    // answer decides, behind the waiting overlay; a press while it is asked only
    // replaces what is sent.
    const bool waiting = m_waitingForServer;
    m_waitingForServer = true;
    m_waitingAddress = address;
    m_waitingUsername = username;
    m_waitingPassword = password;
    if (!waiting) emit validatingUser();
    if (!status->isProbing(address)) status->checkConnectionStatus();
}

void CLoginView::onProbeAnswered(QString const& address, bool connected) {
    if (!m_waitingForServer || address != m_waitingAddress) return;
    const QString username = m_waitingUsername;
    const QString password = m_waitingPassword;
    m_waitingForServer = false;
    m_waitingAddress.clear();
    m_waitingUsername.clear();
    m_waitingPassword.clear();
    if (!connected) {
        emit loginNotSent(offlineText());
        return;
    }
    sendLogin(username, password);
}

void CLoginView::sendLogin(QString const& username, QString const& password) {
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
