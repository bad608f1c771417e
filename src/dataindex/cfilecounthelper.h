#pragma once

#include <QObject>
#include <QString>

// Counts the entries of a folder that match a name pattern, optionally descending
// into sub-folders, and reports the count when getFileCount() has run.
class CFileCountHelper : public QObject {
    Q_OBJECT
public:
    explicit CFileCountHelper(QObject* parent = nullptr);
    ~CFileCountHelper() override;

    // Stores the folder, pattern and recursion flag and resets the count.
    void initialize(QString const& dir, QString const& pattern, bool recursive);
    // Adds the matching entries of the folder to the count. Without recursion a
    // matching folder counts as one entry; with it, folders are entered (every entry
    // below the top folder matches) and not counted themselves.
    void fileCount(QString const& dir, QString const& pattern, bool recursive);

signals:
    void fileCountCompleted(int count);
    void taskDone();

public slots:
    void getFileCount();

private:
    QString m_dir;
    QString m_pattern;
    bool m_recursive = false;
    int m_count = 0;
};
