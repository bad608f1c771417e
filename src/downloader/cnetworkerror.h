#pragma once

#include <QHash>
#include <QMetaType>
#include <QNetworkReply>
#include <QObject>
#include <QString>

// The downloader's one error value: a Qt network error code, or 400 for an error
// described by a text. A QObject that is nevertheless copied by value (no parent
// travels with a copy); it crosses threads in queued signals, so it is registered
// with the meta-type system (registerMetaType) before the first download starts.
class CNetworkError : public QObject {
    Q_OBJECT
public:
    CNetworkError();
    explicit CNetworkError(QNetworkReply::NetworkError code, QObject* parent = nullptr);
    CNetworkError(const CNetworkError& other);
    CNetworkError& operator=(const CNetworkError& other);
    ~CNetworkError() override;

    QNetworkReply::NetworkError error() const;
    QString userDefinedErrorString() const;
    void setError(const QNetworkReply::NetworkError& code);
    void setUserDefinedError(const QString& text);
    bool hasError() const;
    QString toString() const;
    // What toString() says after "Description: ": the text, or the table's sentence.
    QString description() const;

    static void init_error_code();
    // Registers the type under its class name; safe to call repeatedly from any thread.
    static void registerMetaType();

    static constexpr int UserDefinedErrorCode = 400;

private:
    QString tableText(bool* found) const;
    static QHash<QNetworkReply::NetworkError, QString>& Error_Codes();

    int m_code = 0;
    QString m_userDefinedError;
};

Q_DECLARE_METATYPE(CNetworkError)
