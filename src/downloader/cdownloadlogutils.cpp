/*
 * Formats a log line and appends it to the file named by the caller, opening and closing that file
 * for each line. The level methods only supply the level text and pass everything to log, where
 * one lock shared by all target files serialises the writes.
 */
#include "downloader/cdownloadlogutils.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QReadWriteLock>
#include <QTextStream>

#include "foundation/cfileutils.h"

namespace {
// Lines from different threads must never interleave.
QReadWriteLock logLocker;
}  // namespace

CDownloadLogUtils::CDownloadLogUtils() = default;
CDownloadLogUtils::~CDownloadLogUtils() = default;

void CDownloadLogUtils::debug(const QString& file, const QString& message) {
    log(QStringLiteral("DEBUG"), file, message);
}
void CDownloadLogUtils::info(const QString& file, const QString& message) {
    log(QStringLiteral("INFO"), file, message);
}
void CDownloadLogUtils::warn(const QString& file, const QString& message) {
    log(QStringLiteral("WARN"), file, message);
}
void CDownloadLogUtils::error(const QString& file, const QString& message) {
    log(QStringLiteral("ERROR"), file, message);
}
void CDownloadLogUtils::fatal(const QString& file, const QString& message) {
    log(QStringLiteral("FATAL"), file, message);
}

void CDownloadLogUtils::log(const QString& level, const QString& file, const QString& message) {
    if (file.isEmpty()) return;
    // The three texts are filled in by a single arg call, so a percent sign in the message is not
    // taken for a placeholder: "50%1" is logged as it stands.
    const QString line =
        QStringLiteral("%0 %2  - %3\n")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss,zzz")), level, message);
    QString target = CFileUtils::getFullPath(file);
    if (QFileInfo(target).isDir()) target += QStringLiteral("/log.elf");
    const QString folder = QFileInfo(target).path();
    if (!QFileInfo::exists(folder)) CFileUtils::makePath(folder);

    // Held from the existence check until the file is closed. Otherwise two threads could both
    // find the file missing, and the second open, which truncates, could wipe the first one's
    // line.
    QWriteLocker lock(&logLocker);
    QFile out(target);
    const bool opened =
        out.exists() ? out.open(QIODevice::WriteOnly | QIODevice::Append) : out.open(QIODevice::WriteOnly);
    // A line that cannot be written is dropped without notice to the caller.
    if (!opened) return;
    QTextStream stream(&out);
    stream.setCodec("UTF-8");
    stream << line;
    stream.flush();
    out.close();
}
