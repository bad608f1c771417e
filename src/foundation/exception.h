#pragma once

#include <QMetaType>
#include <QString>

// The error record that subsystems pass in signals. Plain value; CLogger::Log(Exception)
// writes it. Integer fields start at 0 so an unset code shows as 0.
struct Exception {
    int code = 0;
    int level = 0;  // an EErrorLevel (foundation/clogger.h)
    QString message;
    int line = 0;
    QString function;
    QString file;
    // Of a failed server request: Qt's network error and the HTTP status (0 when none
    // came), and the cause in words for the user (empty when there is none to tell).
    int networkError = 0;
    int httpStatus = 0;
    QString cause{};
};

Q_DECLARE_METATYPE(Exception)

// Registers Exception (and the foundation's other queued types) with Qt's meta-type
// system under its class name; safe to call more than once, from any thread.
void registerFoundationMetaTypes();
