#pragma once

#include <QObject>
#include <QString>

// Base of download tasks: where the target goes and whether the task runs.
class CDownloadTask : public QObject {
    Q_OBJECT
public:
    explicit CDownloadTask(QObject* parent = nullptr);
    CDownloadTask(const QString& path, QObject* parent = nullptr);
    ~CDownloadTask() override;

    void setFileName(const QString& path);
    void setSavePath(const QString& path);
    QString savePath() const { return m_savePath; }
    QString fileName() const { return m_fileName; }
    int state() const { return m_state; }
    QString fullPath() const;

    virtual void start() = 0;
    virtual void stop() = 0;

protected:
    QString m_savePath;
    QString m_fileName;
    int m_state = 0;  // 0 not running, 1 running
};
