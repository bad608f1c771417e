#pragma once

// A stand-in server on 127.0.0.1 for the session tests, and helpers to point the
// settings file at it and to read its access log.

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#include "foundation/cioutils.h"
#include "foundation/cstringutils.h"
#include "standinserver.h"

namespace sessiontest {

class StandinFixture {
public:
    bool start() {
        if (!m_root.isValid()) return false;
        m_server.reset(new standin::Server(m_root.path().toStdString()));
        return m_server->start(0);
    }

    standin::Server& server() { return *m_server; }
    QString baseUrl() const { return QString::fromStdString(m_server->baseUrl()); }

    // Writes "server/address" into the settings file of the current home.
    static void setServerAddress(const QString& address) {
        QSettings settings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("server/address"), address);
    }

    // A stored session as a login leaves it: the token and the user id, encrypted.
    static void storeSession(const QString& token, int userId) {
        QSettings settings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("program/token"), CStringUtils::encrypt(token, CStringUtils::userRecordKey()));
        settings.setValue(QStringLiteral("program/user"),
                          CStringUtils::encrypt(QString::number(userId), CStringUtils::defaultKey()));
    }

    // A fresh start for one test case: faults, access log and the default answers.
    void reset() {
        m_server->clearFaults();
        m_server->clearAccessLog();
    }

    QList<QJsonObject> requests() const {
        QList<QJsonObject> result;
        for (const std::string& line : m_server->accessLog())
            result << QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        return result;
    }

    // "METHOD path" of every request, in order of arrival.
    QStringList requestLines() const {
        QStringList result;
        for (const QJsonObject& r : requests())
            result << r.value(QStringLiteral("method")).toString() + QLatin1Char(' ') +
                          r.value(QStringLiteral("path")).toString();
        return result;
    }

private:
    QTemporaryDir m_root;
    std::unique_ptr<standin::Server> m_server;
};

// Request lines of the session's server requests, by name.
inline QString cycleRequest() {
    return QStringLiteral("GET /api/1/vazurid/cycles/current");
}
inline QString regionsRequest() {
    return QStringLiteral("GET /api/1/download/regions");
}
inline QString tokenRequest() {
    return QStringLiteral("POST /API/1/token");
}
inline QString profileRequest(int userId) {
    return QStringLiteral("GET /API/1/users/%1").arg(userId);
}

}  // namespace sessiontest
