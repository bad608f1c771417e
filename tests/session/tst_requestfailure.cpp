#include <QMutex>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "foundation/requestfailure.h"
#include "session/crestutilities.h"
#include "session/cuser.h"
#include "standinfixture.h"
#include "testhome.h"

using sessiontest::StandinFixture;

Q_DECLARE_METATYPE(RequestFailure::Kind)

namespace {

// A JSON object answer, which the stand-in can pad beyond any limit.
const char* const kTarget = "/api/1/vazurid/cycles/current";

// The warnings Qt writes while it lives (this thread's and others').
class WarningCatcher {
public:
    WarningCatcher() {
        s_caught.clear();
        m_previous = qInstallMessageHandler(&WarningCatcher::handle);
        s_previous = m_previous;
    }
    ~WarningCatcher() { qInstallMessageHandler(m_previous); }
    WarningCatcher(WarningCatcher const&) = delete;
    WarningCatcher& operator=(WarningCatcher const&) = delete;
    QStringList caught() const {
        QMutexLocker lock(&s_mutex);
        return s_caught;
    }

private:
    static void handle(QtMsgType type, QMessageLogContext const& context, QString const& message) {
        if (type == QtWarningMsg) {
            QMutexLocker lock(&s_mutex);
            s_caught << message;
        }
        if (s_previous) s_previous(type, context, message);
    }
    QtMessageHandler m_previous = nullptr;
    static inline QtMessageHandler s_previous = nullptr;
    static inline QMutex s_mutex;
    static inline QStringList s_caught;
};

// The failure a session request reports, as the REST layer builds it. It reads no
// reply that is closed (one its time-out aborted): Qt would warn of that.
RequestFailure restFailure(QString const& url) {
    WarningCatcher warnings;
    CRestUtilities request(nullptr, QStringLiteral("failure"));
    request.carrySession(QStringLiteral("tok42"));
    QSignalSpy failed(&request, &CRestUtilities::onHttpRequestErrorReceived);
    request.httpGet(url);
    if (!failed.wait(10000)) return RequestFailure();
    if (!warnings.caught().filter(QStringLiteral("device not open")).isEmpty()) {
        qCritical("%s", qPrintable(warnings.caught().join(QLatin1Char('\n'))));
        return RequestFailure();
    }
    return failed.first().at(2).value<RequestFailure>();
}

// The failure of a plain reply, read by RequestFailure::of.
RequestFailure replyFailure(QString const& url, int transferTimeout) {
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(url)};
    request.setTransferTimeout(transferTimeout);
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    if (!reply->isFinished() && !finished.wait(10000)) return RequestFailure();
    return RequestFailure::of(reply.get());
}

}  // namespace

class TestRequestFailure : public QObject {
    Q_OBJECT
    StandinFixture m_fx;

private slots:
    void initTestCase() { QVERIFY(m_fx.start()); }
    void init() { m_fx.reset(); }
    void cleanup() { CRestUtilities::setStallTimeout(60000); }

    // Each failure a server gives, read from a reply and from the REST layer alike,
    // and its words in a login: a refusal there is a wrong name or password.
    void ofAndDescribe_data() {
        QTest::addColumn<QString>("road");
        QTest::addColumn<RequestFailure::Kind>("kind");
        QTest::addColumn<QNetworkReply::NetworkError>("network");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("wrongPassword");
        QTest::newRow("connection refused")
            << "refused" << RequestFailure::Unreachable << QNetworkReply::ConnectionRefusedError << 0
            << "The server could not be reached for the login." << false;
        QTest::newRow("timed out") << "stalled" << RequestFailure::TimedOut << QNetworkReply::TimeoutError << 0
                                   << "The server did not answer the login within 1 s." << false;
        QTest::newRow("401") << "401" << RequestFailure::SessionRefused << QNetworkReply::AuthenticationRequiredError
                             << 401 << "The server refused the login (HTTP status 401)." << true;
        QTest::newRow("403") << "403" << RequestFailure::SessionRefused << QNetworkReply::ContentAccessDenied << 403
                             << "The server refused the login (HTTP status 403)." << true;
        QTest::newRow("503") << "503" << RequestFailure::HttpError << QNetworkReply::ServiceUnavailableError << 503
                             << "The server is not available for the login at the moment." << false;
        QTest::newRow("404") << "404" << RequestFailure::HttpError << QNetworkReply::ContentNotFoundError << 404
                             << "The server does not offer the login at its address; check the server address in "
                                "the settings."
                             << false;
        QTest::newRow("502") << "502" << RequestFailure::HttpError << QNetworkReply::UnknownServerError << 502
                             << "The server failed to complete the login." << false;
        // Refused unread by the REST layer, with the reason.
        QTest::newRow("too long") << "long" << RequestFailure::BadAnswer << QNetworkReply::ProtocolFailure << 0
                                  << "The server's answer to the login was refused: it is longer than 4194304 bytes."
                                  << false;
        QTest::newRow("inflates too far")
            << "gzip" << RequestFailure::BadAnswer << QNetworkReply::ProtocolFailure << 0
            << "The server's answer to the login was refused: it inflates past 4194304 bytes or is broken." << false;
        // Bytes keep coming, too slowly to end: the total bound, twice the stall bound.
        QTest::newRow("drip") << "drip" << RequestFailure::TimedOut << QNetworkReply::TimeoutError << 0
                              << "The server did not complete its answer to the login within 4 s." << false;
    }
    void ofAndDescribe() {
        QFETCH(QString, road);
        QFETCH(RequestFailure::Kind, kind);
        QFETCH(QNetworkReply::NetworkError, network);
        QFETCH(int, status);
        QFETCH(QString, text);
        QFETCH(bool, wrongPassword);
        std::unique_ptr<standin::Server> stopped;
        QString base = m_fx.baseUrl();
        standin::Fault fault;
        if (road == "refused") {
            QTemporaryDir root;
            stopped = std::make_unique<standin::Server>(root.path().toStdString());
            QVERIFY(stopped->start(0));
            stopped->stop();
            base = QString::fromStdString(stopped->baseUrl());
        } else if (road == "stalled") {
            CRestUtilities::setStallTimeout(1000);
            fault.stallMs = 4000;
        } else if (road == "long") {
            fault.dripLength = 100000000;  // a 100 MB body, refused by its length
        } else if (road == "gzip") {
            fault.gzipInflatesTo = CRestUtilities::MaxAnswerBytes + 1;
        } else if (road == "drip") {
            CRestUtilities::setStallTimeout(2000);  // twenty times the drip's 100 ms between bytes
            fault.dripLength = 1000000;
        } else {
            fault.status = road.toInt();
        }
        m_fx.server().setFault(kTarget, fault);
        const QString url = base + QLatin1String(kTarget);

        const RequestFailure reported = restFailure(url);
        QCOMPARE(int(reported.kind), int(kind));
        QCOMPARE(reported.network, network);
        QCOMPARE(reported.httpStatus, status);
        QCOMPARE(reported.describe(QStringLiteral("the login")), text);
        QCOMPARE(CUser::requestFailureText(reported), text);
        QCOMPARE(CUser::loginFailureText(reported).isEmpty(), wrongPassword);
        // A plain reply says the same, but for the answers the REST layer ends itself.
        if (road == "long" || road == "gzip" || road == "drip") return;
        const RequestFailure read = replyFailure(url, CRestUtilities::stallTimeout());
        QCOMPARE(int(read.kind), int(kind));
        QCOMPARE(read.network, network);
        QCOMPARE(read.httpStatus, status);
        QCOMPARE(read.describe(QStringLiteral("the login")), text);
    }

    // Only a request that carries the session can have it refused; the words of the
    // refusal stay the same.
    void refusalWithoutSessionIsAnHttpError() {
        standin::Fault fault;
        fault.status = 401;
        m_fx.server().setFault(kTarget, fault);
        CRestUtilities request(nullptr, QStringLiteral("regions"));
        QSignalSpy failed(&request, &CRestUtilities::onHttpRequestErrorReceived);
        request.httpGet(m_fx.baseUrl() + QLatin1String(kTarget));
        QVERIFY(failed.wait(10000));
        const RequestFailure failure = failed.first().at(2).value<RequestFailure>();
        QCOMPARE(failure.kind, RequestFailure::HttpError);
        QCOMPARE(failure.describe(QStringLiteral("the login")),
                 QStringLiteral("The server refused the login (HTTP status 401)."));
    }

    // Words that need no subject, and words a reader gives a bad answer.
    void describeWithoutSubjectAndWithFault() {
        RequestFailure unreachable;
        unreachable.kind = RequestFailure::Unreachable;
        unreachable.network = QNetworkReply::HostNotFoundError;
        QCOMPARE(unreachable.describe(QString()), QStringLiteral("The server could not be reached."));
        QCOMPARE(RequestFailure::badAnswer(QStringLiteral("No cycle.")).describe(QStringLiteral("the login")),
                 QStringLiteral("No cycle."));
        QCOMPARE(RequestFailure::refusedAnswer(QStringLiteral("it is long.")).describe(QString()),
                 QStringLiteral("The server's answer was refused: it is long."));
        QVERIFY(RequestFailure().describe(QStringLiteral("the login")).isEmpty());
    }
};

CV_TEST_MAIN(TestRequestFailure)
#include "tst_requestfailure.moc"
