/*
 * Holds the records of unfinished downloads in memory and mirrors them in an XML log. A caller
 * loads the log or adds a record, updates it by address as pieces are handed out and finished, and
 * calls save() to put the present state on disk. Lookups return copies, so a changed copy has to
 * be handed back through a setter.
 */
#pragma once

#include <QDomElement>
#include <QHash>
#include <QObject>
#include <QQueue>
#include <QString>

#include "downloader/cfilepiece.h"
#include "downloader/taskdata.h"

// The resume store: one record per download address with the pieces handed out and
// not yet finished, written as the resume log "avfilelog.avlog" beside the target.
// Used from its task's thread only, under the task's lock.
class CHttpDownloadHelper : public QObject {
    Q_OBJECT
public:
    CHttpDownloadHelper(QString& filePath, QObject* parent = nullptr);
    ~CHttpDownloadHelper() override;

    bool init();
    void clear();
    bool exist() const;

    bool loadTasksToContent(QString* errorMessage);
    // This path becomes the one that save() uses, even when the load fails.
    bool loadTasksToContent(const QString& path, QString* errorMessage);
    bool save();
    // Writes to this path without remembering it.
    bool save(const QString& path);

    bool addTaskToContent(TaskData const& data);
    // data may be null when only the existence of a record matters.
    bool getTask(const QString& url, TaskData* data) const;
    void setTask(const QString& url, const TaskData& data);
    void removeTask(const QString& url);
    QList<TaskData> getAllTaskData() const;

    bool addUnfiniedPiecesToContent(QString const& url, CFilePiece const& piece);
    QList<CFilePiece> getUnfiniedPieces(const QString& url) const;
    void setUnfiniedPieces(QString const& url, QQueue<CFilePiece> const& pieces);
    // Returns how many pieces were removed, 0 for an unknown address.
    int removePiece(const QString& url, int id);

    void setUnstartedOffsetIndex(const QString& url, int offset);
    int getUnstartedOffsetIndex(const QString& url) const;
    void setPieceDoneBytes(QString const& url, int id, long long bytes);
    long long getPieceDoneBytes(const QString& url, int id) const;
    int getThreadCount(const QString& url) const;
    void setThreadCount(const QString& url, int threads);
    qint64 getFileSize(const QString& url) const;
    void setFileSize(const QString& url, qint64 size);

    static int getAtrr2Int(QString& text, bool* ok);
    static long long getAtrr2LongLong(QString& text, bool* ok);

    QString filePath() const { return m_filePath; }

private:
    bool getTaskDataFormDom(QDomElement& element, TaskData* data);
    bool getFilePieceFormDom(QDomElement& element, CFilePiece* piece);

    // Keyed by the address as it was added, or by its masked form when read from the log.
    QHash<QString, TaskData> m_tasks;
    QString m_filePath;
};
