#include "foundation/clogger.h"

#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include "foundation/cioutils.h"

QString CLogger::LOG_FILENAME;

namespace {
// Lines come from every thread; one lock keeps each open-append-close whole.
QMutex& logMutex() {
    static QMutex mutex;
    return mutex;
}

QString now() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}
}  // namespace

CLogger::CLogger(QObject* parent) : QObject(parent) {}
CLogger::~CLogger() = default;

void CLogger::Log(int level, QString function, QString file, int line, QString message) {
    if (level < 6) return;
    LogMessage(tr("[%0][%1][0] - %2 [%3:%4]: %5").arg(now()).arg(level).arg(function).arg(file).arg(line).arg(message));
}

void CLogger::Log(int level, int code, QString function, QString file, int line, QString message) {
    LogMessage(tr("[%0][%1][%2] - %3 [%4:%5]: %6")
                   .arg(now())
                   .arg(tr("Web Service: %0").arg(level))
                   .arg(code)
                   .arg(function)
                   .arg(file)
                   .arg(line)
                   .arg(message));
}

void CLogger::Log(Exception error) {
    if (error.level < 6) return;
    LogMessage(tr("[%0][%1][%2] - %3 [%4:%5]: %6")
                   .arg(now())
                   .arg(error.level)
                   .arg(error.code)
                   .arg(error.function)
                   .arg(error.file)
                   .arg(error.line)
                   .arg(error.message));
}

void CLogger::Log(QString function, QString message) {
    LogMessage(tr("[%0][%1]: %2").arg(now()).arg(function).arg(message));
}

void CLogger::LogMessage(QString text) {
    if (text.isEmpty()) return;
    QMutexLocker lock(&logMutex());
    QFile file(CIOUtils::Path::defaultLogPath(LOG_FILENAME));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return;
    if (!text.endsWith(QLatin1Char('\n')) && !text.endsWith(QLatin1Char('\r'))) text.append(QLatin1Char('\n'));
    QByteArray bytes = text.toUtf8();
    const int nul = bytes.indexOf('\0');
    if (nul >= 0) bytes.truncate(nul);
    file.write(bytes);
    file.close();
}
