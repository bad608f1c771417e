/*
 * Carries one failure as a code plus, for failures the program words itself, a text of its own,
 * and turns it into a sentence to show. Sentences for Qt's codes come from one table shared by the
 * whole process, which the first object built fills and later ones find ready. One mutex guards
 * both the filling and the lookups, so objects can be built and read in different threads. The
 * code decides which source is used: the user-defined code selects the object's own text, other
 * codes go to the table.
 */
#include "downloader/cnetworkerror.h"

#include <QMutex>
#include <QMutexLocker>

namespace {
// Built on first use, so it is ready even for an error object created during static
// initialisation. The mutex is not recursive: code that holds it must not call tableText() or
// build a CNetworkError with a constructor that fills the table.
QMutex& tableMutex() {
    static QMutex mutex;
    return mutex;
}
}  // namespace

// Hands out the table without locking, so the caller has to hold tableMutex() for as long as it
// uses the reference.
QHash<QNetworkReply::NetworkError, QString>& CNetworkError::Error_Codes() {
    static QHash<QNetworkReply::NetworkError, QString> table;
    return table;
}

CNetworkError::CNetworkError() : QObject(nullptr) {
    init_error_code();
}

CNetworkError::CNetworkError(QNetworkReply::NetworkError code, QObject* parent) : QObject(parent), m_code(code) {
    init_error_code();
}

// QObject cannot be copied, so the copy starts as a fresh object without parent or connections and
// takes over just the code and the text. The table needs no filling here, since the source's
// construction already saw to it.
CNetworkError::CNetworkError(const CNetworkError& other)
    : QObject(nullptr), m_code(other.m_code), m_userDefinedError(other.m_userDefinedError) {}

// The target keeps its own parent and connections; only the error data changes.
CNetworkError& CNetworkError::operator=(const CNetworkError& other) {
    if (this != &other) {
        m_code = other.m_code;
        m_userDefinedError = other.m_userDefinedError;
    }
    return *this;
}

CNetworkError::~CNetworkError() = default;

QNetworkReply::NetworkError CNetworkError::error() const {
    return static_cast<QNetworkReply::NetworkError>(m_code);
}

QString CNetworkError::userDefinedErrorString() const {
    return m_userDefinedError;
}

// An earlier user-defined text stays stored but is not shown while the code is an ordinary one.
void CNetworkError::setError(const QNetworkReply::NetworkError& code) {
    m_code = code;
}

void CNetworkError::setUserDefinedError(const QString& text) {
    m_code = UserDefinedErrorCode;
    m_userDefinedError = text;
}

bool CNetworkError::hasError() const {
    return m_code != 0;
}

// HostNotFoundError, code 3, gives "Code:3, Description: The remote host name was not found
// (invalid hostname)." The description is filled in last, so a percent marker inside it is left as
// it is.
QString CNetworkError::toString() const {
    if (m_code == UserDefinedErrorCode) return tr("Code:%0, Description: %1").arg(m_code).arg(m_userDefinedError);
    bool found = false;
    const QString text = tableText(&found);
    if (found) return tr("Code:%0, Description: %1").arg(m_code).arg(text);
    return tr("Code:%0, Description: Unknown error.").arg(m_code);
}

// Makes the same choice as toString() but leaves out the code.
QString CNetworkError::description() const {
    if (m_code == UserDefinedErrorCode) return m_userDefinedError;
    bool found = false;
    const QString text = tableText(&found);
    return found ? text : tr("Unknown error.");
}

// Looks up with constFind, which adds no entry for an unknown code, and returns the text as a copy
// made while the lock is still held. ServiceUnavailableError, 403, has no entry, so found becomes
// false and the callers fall back to "Unknown error."
QString CNetworkError::tableText(bool* found) const {
    QMutexLocker lock(&tableMutex());
    const auto& table = Error_Codes();
    auto it = table.constFind(static_cast<QNetworkReply::NetworkError>(m_code));
    *found = it != table.constEnd();
    return *found ? it.value() : QString();
}

void CNetworkError::init_error_code() {
    QMutexLocker lock(&tableMutex());
    auto& table = Error_Codes();
    // The check is made under the lock, so two threads building their first errors cannot both
    // fill the table. The sentences keep the language in force at that moment; a translator
    // installed later does not change them.
    if (!table.isEmpty()) return;
    // The run between the pieces of code 7 is one blank, fifteen tabs and three blanks.
    const QString run = QStringLiteral(" \t\t\t\t\t\t\t\t\t\t\t\t\t\t\t   ");
    table.insert(QNetworkReply::NoError, tr("No error"));
    table.insert(QNetworkReply::ConnectionRefusedError,
                 tr("The remote server refused the connection (the server is not accepting requests)."));
    table.insert(QNetworkReply::RemoteHostClosedError,
                 tr("The remote server closed the connection prematurely, before the entire reply was received and "
                    "processed."));
    table.insert(QNetworkReply::HostNotFoundError, tr("The remote host name was not found (invalid hostname)."));
    table.insert(QNetworkReply::TimeoutError, tr("The connection to the remote server timed out."));
    table.insert(QNetworkReply::OperationCanceledError,
                 tr("The operation was canceled via calls to abort() or close() before it was finished."));
    table.insert(QNetworkReply::SslHandshakeFailedError,
                 tr("The SSL/TLS handshake failed and the encrypted channel could not be established."));
    // The three pieces are translated separately and joined with the run, so the spacing stays the
    // same in every language.
    table.insert(QNetworkReply::TemporaryNetworkFailureError,
                 tr("The connection was broken due to disconnection from the network, however the system has "
                    "initiated") +
                     run +
                     tr("roaming to another access point. The request should be resubmitted and will be processed "
                        "as soon as") +
                     run + tr("the connection is re-established."));
    table.insert(QNetworkReply::UnknownNetworkError, tr("An unknown network-related error was detected."));
    table.insert(QNetworkReply::ProxyConnectionRefusedError,
                 tr("The connection to the proxy server was refused (the proxy server is not accepting requests)."));
    table.insert(QNetworkReply::ProxyConnectionClosedError,
                 tr("The proxy server closed the connection prematurely, before the entire reply was received and "
                    "processed."));
    table.insert(QNetworkReply::ProxyNotFoundError, tr("The proxy host name was not found (invalid proxy hostname)."));
    table.insert(QNetworkReply::ProxyTimeoutError,
                 tr("The connection to the proxy timed out or the proxy did not reply in time to the request sent."));
    table.insert(QNetworkReply::ProxyAuthenticationRequiredError,
                 tr("The proxy requires authentication in order to honour the request but did not accept any "
                    "credentials offered (if any)."));
    table.insert(QNetworkReply::UnknownProxyError, tr("An unknown proxy-related error was detected."));
    table.insert(QNetworkReply::ContentAccessDenied,
                 tr("The access to the remote content was denied (similar to HTTP error 401)."));
    table.insert(QNetworkReply::ContentOperationNotPermittedError,
                 tr("The operation requested on the remote content is not permitted."));
    table.insert(QNetworkReply::ContentNotFoundError,
                 tr("The remote content was not found at the server (similar to HTTP error 404)."));
    table.insert(QNetworkReply::AuthenticationRequiredError,
                 tr("The remote server requires authentication to serve the content but the credentials provided "
                    "were not accepted (if any)."));
    table.insert(QNetworkReply::ContentReSendError,
                 tr("The request needed to be sent again, but this failed for example because the upload data could "
                    "not be read a second time."));
    table.insert(QNetworkReply::UnknownContentError,
                 tr("An unknown error related to the remote content was detected."));
    table.insert(QNetworkReply::ProtocolUnknownError,
                 tr("The Network Access API cannot honor the request because the protocol is not known."));
    table.insert(QNetworkReply::ProtocolInvalidOperationError,
                 tr("The requested operation is invalid for this protocol."));
    table.insert(QNetworkReply::ProtocolFailure,
                 tr("A breakdown in protocol was detected (parsing error, invalid or unexpected responses, etc.)."));
}

// Needed before a CNetworkError travels through a queued connection between threads, as a signal
// argument is then copied by its registered type. The static makes repeated calls register once.
void CNetworkError::registerMetaType() {
    static const int id = qRegisterMetaType<CNetworkError>("CNetworkError");
    Q_UNUSED(id)
}
