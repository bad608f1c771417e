#pragma once

#include <QObject>
#include <QString>

#include "foundation/exception.h"

// The one severity scale of log lines, error records (Exception::level) and messages
// to the user (CTranslator::translateErrorLevel names it). The common log call and
// Log(Exception) write from LEVEL_WARNING up: the levels below are a trace that no file
// keeps.
enum EErrorLevel {
    LEVEL_TRACE = 1,          // "Debug": step-by-step lines, dropped
    LEVEL_INFO = 2,           // "Information", dropped
    LEVEL_NOTICE = 3,         // "Information", dropped (a report, a confirmation)
    LEVEL_MINOR_WARNING = 5,  // "Warning", dropped
    LEVEL_WARNING = 6,        // "Warning": the first level the log file keeps
    LEVEL_ERROR = 7,          // "Error"
    LEVEL_CRITICAL = 8,       // "Error"
};

// The run's log file. Static members only; never instantiated. Called from every
// thread: each line is one open-append-write-close, serialised by a process-wide lock.
class CLogger : public QObject {
    Q_OBJECT
public:
    explicit CLogger(QObject* parent = nullptr);
    ~CLogger() override;

    // File name of this run's log inside the log folder; set once by main().
    static QString LOG_FILENAME;

    // Common call: written only from LEVEL_WARNING up.
    static void Log(int level, QString function, QString file, int line, QString message);
    // Error-code call: always written; second bracket "Web Service: <level>".
    static void Log(int level, int code, QString function, QString file, int line, QString message);
    // Written only for a record of LEVEL_WARNING or above.
    static void Log(Exception error);
    // Web-service call: always written.
    static void Log(QString function, QString message);
    // Appends the text as one line (nothing for an empty text). Query values that look
    // like credentials are masked first, whoever wrote the line.
    static void LogMessage(QString text);

    // The name a log line gives a source file: its base name without extension, with
    // "downloader/" or "ui/" before it for files of those two folders, the folders
    // inside ui included ("downloader/chttpdownloadmanager", "ui/cmainwindow",
    // "cinitializer"). A name already in that form stays as it is; a build machine's
    // folders never show.
    static QString sourceName(QString const& path);
};

// The log name of the current source file, worked out once per call site.
#define CV_SOURCE_FILE                                                                            \
    ([]() -> QString const& {                                                                     \
        static const QString cvSourceFileName = CLogger::sourceName(QString::fromUtf8(__FILE__)); \
        return cvSourceFileName;                                                                  \
    }())

// Every log call names its function, source file and line. A line below the kept
// levels is not even formatted: trace lines sit in loops over whole add-on lists.
#define CV_LOG(level, message)                                                                            \
    do {                                                                                                  \
        const int cvLogLevel = (level);                                                                   \
        if (cvLogLevel >= LEVEL_WARNING)                                                                  \
            CLogger::Log(cvLogLevel, QString::fromLatin1(__func__), CV_SOURCE_FILE, __LINE__, (message)); \
    } while (false)
#define CV_LOG_CODE(level, code, message) \
    CLogger::Log((level), (code), QString::fromLatin1(__func__), CV_SOURCE_FILE, __LINE__, (message))
// Fills an Exception with the raising place.
#define CV_EXCEPTION(code_, level_, message_)                                                  \
    Exception {                                                                                \
        (code_), (level_), (message_), __LINE__, QString::fromLatin1(__func__), CV_SOURCE_FILE \
    }
