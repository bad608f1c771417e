#pragma once

// The session the add-on commands need: a user of the stand-in server logged in by
// password, as the program does, so that archives are encrypted for that user.

#include <QSettings>
#include <QtTest>

#include "foundation/cioutils.h"
#include "session/cuser.h"
#include "standinserver.h"

namespace cmdtest {

// Points "server/address" at the server and logs the user in; fails the current test
// when the session does not come up.
inline void logIn(standin::Server& server, int userId) {
    server.addUser("pilot", "pilot-pass", userId);
    {
        QSettings settings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("server/address"), QString::fromStdString(server.baseUrl()));
    }
    CUser::instance()->validateUserWithPassword(QStringLiteral("pilot"), QStringLiteral("pilot-pass"));
    QTRY_VERIFY_WITH_TIMEOUT(!CUser::instance()->token().isEmpty(), 10000);
    QCOMPARE(CUser::instance()->userid(), userId);
}

}  // namespace cmdtest
