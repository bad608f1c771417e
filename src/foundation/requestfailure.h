#pragma once

#include <QCoreApplication>
#include <QMetaType>
#include <QNetworkReply>
#include <QString>

// Why a server request failed, as one value that travels from the REST layer to the
// window: decisions read `kind`, the words come from describe() alone.
struct RequestFailure {
    Q_DECLARE_TR_FUNCTIONS(RequestFailure)

public:
    enum Kind {
        None,            // no failure
        Unreachable,     // no answer: the server or its proxy could not be reached
        TimedOut,        // the server stopped sending for waitedMs, or did not finish within it
        SessionRefused,  // HTTP 401 or 403 to a request that carries the session
        HttpError,       // any other failure: an error status, or the request failed otherwise
        BadAnswer,       // an answer came but cannot be used
    };

    Kind kind = None;
    QNetworkReply::NetworkError network = QNetworkReply::NoError;
    int httpStatus = 0;  // 0: no answer came
    int waitedMs = 0;    // TimedOut: how long the request waited for data
    // TimedOut: data kept coming, too slowly for the answer to end within waitedMs in
    // all (a server that drips).
    bool unfinished = false;
    // BadAnswer: what was wrong with it, in the words of whoever read it; empty when
    // the answer was refused unread (too long).
    QString answerFault{};
    // BadAnswer: why the answer was refused unread (too long, or inflating past the
    // bound), in the user's words; said before any answerFault, which a reader of the
    // answer gives and which cannot apply to an answer never read.
    QString refusal{};

    // The failure of a finished reply; None when it ended without error. A reply that
    // was cancelled counts as ended by its transfer time-out: a caller that aborts
    // replies for reasons of its own says so itself (badAnswer()).
    static RequestFailure of(QNetworkReply const* reply);
    static RequestFailure badAnswer(QString const& fault = QString());
    // An answer refused unread, for the reason given.
    static RequestFailure refusedAnswer(QString const& reason);
    // A request that had not finished its answer after `milliseconds` in all.
    static RequestFailure overdue(int milliseconds);

    bool failed() const { return kind != None; }
    // The server turned the request away (HTTP 401, 403 or 400): said as a refusal,
    // and for a password login a wrong name or password.
    bool refused() const;

    // The one place that puts a failed request in words, as a sentence about the
    // request named by subject ("the login"); empty for None. Without a subject only
    // the sentences that read well without one differ.
    QString describe(QString const& subject) const;
};

Q_DECLARE_METATYPE(RequestFailure)
