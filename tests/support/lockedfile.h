#pragma once

// A locked file for the tests: the immutable flag (chattr +i) while the object lives.
// Like the Finder's "Locked" flag on macOS, it keeps the file from being renamed,
// replaced or removed. It can only be set by root on a file system that keeps the
// flag; locked() tells whether it was.

#include <QProcess>
#include <QString>
#include <QStringList>

namespace cvtest {

class LockedFile {
public:
    explicit LockedFile(QString const& path) : m_path(path) {
        m_locked = QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), m_path}) == 0;
    }
    ~LockedFile() { unlock(); }
    LockedFile(LockedFile const&) = delete;
    LockedFile& operator=(LockedFile const&) = delete;

    bool locked() const { return m_locked; }
    void unlock() {
        if (m_locked) QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), m_path});
        m_locked = false;
    }

private:
    QString m_path;
    bool m_locked = false;
};

}  // namespace cvtest
