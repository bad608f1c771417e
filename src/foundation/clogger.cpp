#include "foundation/clogger.h"

#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include "foundation/cioutils.h"
#include "foundation/cstringutils.h"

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

// Each format is filled in one pass, so a '%' followed by a digit inside a value
// (a URL, a path) is never taken for a placeholder.
void CLogger::Log(int level, QString function, QString file, int line, QString message) {
    if (level < LEVEL_WARNING) return;
    LogMessage(tr("[%0][%1][0] - %2 [%3:%4]: %5")
                   .arg(now(), QString::number(level), function, sourceName(file), QString::number(line), message));
}

void CLogger::Log(int level, int code, QString function, QString file, int line, QString message) {
    LogMessage(tr("[%0][%1][%2] - %3 [%4:%5]: %6")
                   .arg(now(), tr("Web Service: %0").arg(level), QString::number(code), function, sourceName(file),
                        QString::number(line), message));
}

void CLogger::Log(Exception error) {
    if (error.level < LEVEL_WARNING) return;
    LogMessage(tr("[%0][%1][%2] - %3 [%4:%5]: %6")
                   .arg(now(), QString::number(error.level), QString::number(error.code), error.function,
                        sourceName(error.file), QString::number(error.line), error.message));
}

void CLogger::Log(QString function, QString message) {
    LogMessage(tr("[%0][%1]: %2").arg(now(), function, message));
}

QString CLogger::sourceName(QString const& path) {
    int end = path.size();
    int slash = end - 1;
    while (slash >= 0 && path.at(slash) != QLatin1Char('/') && path.at(slash) != QLatin1Char('\\')) --slash;
    QString base = path.mid(slash + 1);
    const int dot = base.lastIndexOf(QLatin1Char('.'));
    if (dot > 0) base.truncate(dot);
    if (slash <= 0) return base;
    end = slash;
    int start = end - 1;
    while (start >= 0 && path.at(start) != QLatin1Char('/') && path.at(start) != QLatin1Char('\\')) --start;
    const QString folder = path.mid(start + 1, end - start - 1);
    if (folder == QLatin1String("downloader") || folder == QLatin1String("ui")) return folder + QLatin1Char('/') + base;
    // The window's sources stand in feature folders under ui; their lines still say "ui/".
    if (start <= 0) return base;
    end = start;
    start = end - 1;
    while (start >= 0 && path.at(start) != QLatin1Char('/') && path.at(start) != QLatin1Char('\\')) --start;
    if (path.midRef(start + 1, end - start - 1) == QLatin1String("ui")) return QStringLiteral("ui/") + base;
    return base;
}

void CLogger::LogMessage(QString text) {
    if (text.isEmpty()) return;
    text = CStringUtils::maskCredentials(text);
    QMutexLocker lock(&logMutex());
    QFile file(CIOUtils::Path::defaultLogPath(LOG_FILENAME));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return;
    // Text after a NUL is dropped; the line still ends with a line end, so the next
    // line starts on its own.
    const int nul = text.indexOf(QChar(0));
    if (nul >= 0) text.truncate(nul);
    if (!text.endsWith(QLatin1Char('\n')) && !text.endsWith(QLatin1Char('\r'))) text.append(QLatin1Char('\n'));
    const QByteArray bytes = text.toUtf8();
    file.write(bytes);
    file.close();
}
