#pragma once

#include <QObject>
#include <QString>

// Keeps paths built from outside input (file mappings, archive entry names) inside the
// folder they belong to. Lexical: ".." parts are resolved before the test. Static only.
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

private:
    CPathGuard() = default;
};
