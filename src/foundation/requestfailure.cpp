/*
 * Turns a finished network reply, or a fault that a caller found, into a RequestFailure value, and
 * later turns that value into a translated sentence. The factories set kind and network as a pair:
 * refused() and most of describe() read network, so a kind set alone would get the wrong words.
 * Nothing is kept between calls; a result depends only on the reply or arguments given.
 */
#include "foundation/requestfailure.h"

#include <QNetworkRequest>

namespace {

bool isSessionRefusal(QNetworkReply::NetworkError network, int httpStatus) {
    // A received status decides alone; Qt's error code counts only when there is none (0).
    if (httpStatus > 0) return httpStatus == 401 || httpStatus == 403;
    return network == QNetworkReply::AuthenticationRequiredError || network == QNetworkReply::ContentAccessDenied;
}

QString capitalised(QString text) {
    if (!text.isEmpty()) text[0] = text.at(0).toUpper();
    return text;
}

}  // namespace

RequestFailure RequestFailure::of(QNetworkReply const* reply) {
    RequestFailure failure;
    // A null reply gives None too, just like a reply without error.
    if (!reply || reply->error() == QNetworkReply::NoError) return failure;
    failure.network = reply->error();
    // Without a status line the attribute is an invalid QVariant, which toInt() turns into 0.
    failure.httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Tested before the status, so a reply cut off after its 200 header still counts as timed out.
    // Qt can report an elapsed transfer time-out as a cancellation; both become TimeoutError, the
    // code describe() looks for.
    if (failure.network == QNetworkReply::OperationCanceledError || failure.network == QNetworkReply::TimeoutError) {
        failure.kind = TimedOut;
        failure.network = QNetworkReply::TimeoutError;
        failure.waitedMs = reply->request().transferTimeout();
    } else if (failure.network == QNetworkReply::ProtocolFailure) {
        failure.kind = BadAnswer;
    } else if (isSessionRefusal(failure.network, failure.httpStatus)) {
        failure.kind = SessionRefused;
    } else if (failure.httpStatus == 0 && failure.network < QNetworkReply::ContentAccessDenied) {
        // Connection, TLS and proxy errors: no answer came.
        failure.kind = Unreachable;
    } else {
        // A 404 or 500 ends here, as does a reply without a status whose code lies above the proxy
        // range.
        failure.kind = HttpError;
    }
    return failure;
}

RequestFailure RequestFailure::badAnswer(QString const& fault) {
    RequestFailure failure;
    failure.kind = BadAnswer;
    failure.network = QNetworkReply::ProtocolFailure;
    failure.answerFault = fault;
    return failure;
}

RequestFailure RequestFailure::refusedAnswer(QString const& reason) {
    // Kind and network stay those of any bad answer; the refusal text alone makes describe()
    // choose its sentence.
    RequestFailure failure = badAnswer();
    failure.refusal = reason;
    return failure;
}

RequestFailure RequestFailure::overdue(int milliseconds) {
    RequestFailure failure;
    failure.kind = TimedOut;
    failure.network = QNetworkReply::TimeoutError;
    failure.waitedMs = milliseconds;
    failure.unfinished = true;
    return failure;
}

bool RequestFailure::refused() const {
    // Qt reports status 400 as ProtocolInvalidOperationError, so such a failure is refused here
    // although its kind is HttpError.
    return network == QNetworkReply::AuthenticationRequiredError || network == QNetworkReply::ContentAccessDenied ||
           network == QNetworkReply::ProtocolInvalidOperationError;
}

QString RequestFailure::describe(QString const& subject) const {
    if (kind == None) return QString();
    if (kind == BadAnswer && !refusal.isEmpty()) {
        if (subject.isEmpty()) return tr("The server's answer was refused: %1").arg(refusal);
        return tr("The server's answer to %1 was refused: %2").arg(subject, refusal);
    }
    if (kind == BadAnswer && !answerFault.isEmpty()) return answerFault;
    if (refused()) {
        if (httpStatus > 0) return tr("The server refused %1 (HTTP status %2).").arg(subject).arg(httpStatus);
        return tr("The server refused %1.").arg(subject);
    }
    switch (network) {
        case QNetworkReply::TimeoutError:
            if (unfinished)
                return tr("The server did not complete its answer to %1 within %2 s.")
                    .arg(subject)
                    .arg(waitedMs / 1000.0);
            // Dividing by 1000.0 keeps fractions: 2500 ms reads as 2.5 s.
            return tr("The server did not answer %1 within %2 s.").arg(subject).arg(waitedMs / 1000.0);
        case QNetworkReply::ProtocolFailure:
            return tr("The server's answer to %1 holds no usable session.").arg(subject);
        case QNetworkReply::ServiceUnavailableError:
            return tr("The server is not available for %1 at the moment.").arg(subject);
        case QNetworkReply::InternalServerError:
        case QNetworkReply::UnknownServerError:
        case QNetworkReply::OperationNotImplementedError:
            return tr("The server failed to complete %1.").arg(subject);
        case QNetworkReply::ContentNotFoundError:
            return tr("The server does not offer %1 at its address; check the server address in the settings.")
                .arg(subject);
        default:
            break;
    }
    // Codes below 101 are direct connection errors; proxy errors, from 101, go on to the numbered
    // sentence at the end.
    if (network < QNetworkReply::ProxyConnectionRefusedError) {
        if (subject.isEmpty()) return tr("The server could not be reached.");
        return tr("The server could not be reached for %1.").arg(subject);
    }
    if (httpStatus > 0)
        return tr("%1 could not be completed (HTTP status %2).").arg(capitalised(subject)).arg(httpStatus);
    return tr("%1 could not be completed (network error %2).").arg(capitalised(subject)).arg(int(network));
}
