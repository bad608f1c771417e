#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QLockFile;

// A claim of this process on a path: the lock file "<path>.lock" beside it (QLockFile),
// held while the claim lives. It keeps apart the threads and processes (the program,
// cvtool) that change one shared file, and marks the temporary files and folders of a
// running operation, so that a later run can tell them from the leftovers of a killed
// one: a lock whose process is gone counts as free.
class CPathLock : public QObject {
    Q_OBJECT
public:
    CPathLock();
    ~CPathLock() override;  // releases the claim; the path itself stays as it is

    // Claims path, waiting up to timeoutMs (0: a single try). False when another live
    // claim holds it or its folder does not exist.
    bool lock(QString const& path, int timeoutMs = 0);
    // Claims a fresh, not yet existing name "<folder>/<prefix><random><suffix>".
    bool lockFresh(QString const& folder, QString const& prefix, QString const& suffix = QString());
    bool isLocked() const;
    // Whether the lock file of path exists and no process holds it: a claim cut short
    // by a kill while it was being made, or one that is just being made.
    static bool nobodyHolds(QString const& path);
    QString path() const { return m_path; }
    // Releases the claim and keeps the path.
    void unlock();
    // Removes what is at the path (a file, a link, or a folder with its content), then
    // releases the claim.
    void discard();

    // Removes every entry of folder whose name `matches` accepts and that no live claim
    // holds, with the lock files that such claims left behind. Returns how many entries
    // were removed.
    static int sweep(QString const& folder, std::function<bool(QString const& name)> const& matches);
    // Removes a file, a link (never what it points to) or a folder with its content.
    static bool removePath(QString const& path);

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
};
