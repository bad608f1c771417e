#pragma once

#include <QObject>
#include <QString>

// Keeps paths built from outside input (file mappings, archive entry names) inside the
// folder they belong to. The lexical tests resolve ".." parts first; the resolved tests
// also follow every link that already exists on disk. Static only.
class CPathGuard : public QObject {
    Q_OBJECT
public:
    // The cleaned absolute folder, or an empty text when the folder is empty or relative.
    static QString usableFolder(QString const& folder);
    // folder joined with relative when the result lies inside folder (the folder itself
    // only when allowFolder is true); an empty text when it would climb out.
    static QString inside(QString const& folder, QString const& relative, bool allowFolder = false);
    // Whether path (cleaned) is folder itself or lies below it.
    static bool isInside(QString const& folder, QString const& path, bool allowFolder = false);

    // The absolute path with every link resolved: the deepest part that exists is
    // resolved on disk and the rest appended. Empty for a relative path, and for a
    // path that leads through a link pointing nowhere (it cannot be judged).
    static QString resolved(QString const& path);
    // Whether path, with its links resolved, lies inside the folder with its links
    // resolved (a folder that is itself a link counts as where it leads).
    static bool staysInside(QString const& folder, QString const& path, bool allowFolder = false);

private:
    CPathGuard() = default;
};
