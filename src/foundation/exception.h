#pragma once

#include <QMetaType>
#include <QString>

#include "foundation/requestfailure.h"

// The error record that subsystems pass in signals. Plain value; CLogger::Log(Exception)
// writes it. Integer fields start at 0 so an unset code shows as 0.
struct Exception {
    int code = 0;
    int level = 0;  // an EErrorLevel (foundation/clogger.h)
    QString message;
    int line = 0;
    QString function;
    QString file;
    // Of a failed server request: why it failed (None for any other error).
    RequestFailure failure{};
};

Q_DECLARE_METATYPE(Exception)

// Registers Exception (and the foundation's other queued types) with Qt's meta-type
// system under its class name; safe to call more than once, from any thread.
void registerFoundationMetaTypes();
