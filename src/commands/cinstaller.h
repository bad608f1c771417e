#pragma once

#include <QObject>
#include <QString>

#include "dataindex/errorcode.h"

// Installs a data package that lies unpacked in a folder: reads the package's file
// mapping ("index.xml" in that folder) and copies every file it lists for one
// simulator into the add-on's folder. Synchronous; failed copies are reported
// through error() and the remaining entries are still copied.
class CInstaller : public QObject {
    Q_OBJECT
public:
    explicit CInstaller(QObject* parent = nullptr);
    ~CInstaller() override;

    // packageFolder: the unpacked package; targetFolder: the add-on's folder;
    // simulator: the simulator code text whose element is installed ("USER" takes the first).
    void install(QString const& packageFolder, QString const& targetFolder, QString const& simulator);

Q_SIGNALS:
    // Once for every file that could not be copied, and once when the file list
    // of the package cannot be read.
    void error(ErrorCode::EErrorCode code, QString message);
};
