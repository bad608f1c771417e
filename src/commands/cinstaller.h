#pragma once

#include <QObject>
#include <QString>

#include "dataindex/errorcode.h"

// Installs a data package that lies unpacked in a folder: reads the package's file
// mapping ("index.xml" in that folder) and copies every file it lists for one
// simulator into the add-on's folder, all or nothing (CInstallJournal): every entry
// is checked, copied to a temporary beside its destination, and only when all are
// there do they replace the installed files. Synchronous; an entry that is refused or
// cannot be copied is reported through error() and nothing is installed.
class CInstaller : public QObject {
    Q_OBJECT
public:
    explicit CInstaller(QObject* parent = nullptr);
    ~CInstaller() override;

    // packageFolder: the unpacked package; targetFolder: the add-on's folder;
    // simulator: the simulator code text whose element is installed ("USER" takes the first).
    void install(QString const& packageFolder, QString const& targetFolder, QString const& simulator);

Q_SIGNALS:
    // Once for every entry that is refused (its paths leave the package or the add-on
    // folder, its file is missing), for the file that could not be copied or put in
    // place, and once when the file list of the package cannot be read.
    void error(ErrorCode::EErrorCode code, QString message);
    // What the user must hear that is no failure of this installation: an interrupted
    // installation into the folder that was ended first and left files as found.
    void notice(QString message);
};
