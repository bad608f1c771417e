#pragma once

#include <QObject>
#include <QString>

// A small levelled log writer: each call appends one time-stamped line to the file
// the caller names (a folder means "log.elf" inside it). Static only.
class CDownloadLogUtils : public QObject {
    Q_OBJECT
public:
    static void debug(const QString& file, const QString& message);
    static void info(const QString& file, const QString& message);
    static void warn(const QString& file, const QString& message);
    static void error(const QString& file, const QString& message);
    static void fatal(const QString& file, const QString& message);
    static void log(const QString& level, const QString& file, const QString& message);

private:
    CDownloadLogUtils();
    ~CDownloadLogUtils() override;
};
