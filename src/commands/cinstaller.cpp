#include "commands/cinstaller.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QVariant>

#include "commands/cfolderclaim.h"
#include "commands/cinstalljournal.h"
#include "commands/cpathguard.h"
#include "commands/cstagedinstall.h"
#include "dataindex/cfilemappingserializer.h"
#include "foundation/cioutils.h"
#include "foundation/clogger.h"

CInstaller::CInstaller(QObject* parent) : QObject(parent) {}

CInstaller::~CInstaller() = default;

void CInstaller::install(QString const& packageFolder, QString const& targetFolder, QString const& simulator) {
    CV_LOG(LEVEL_TRACE, QStringLiteral("Installing package from '%0' to '%1'.").arg(packageFolder, targetFolder));
    auto* serializer = new CFileMappingSerializer(nullptr);
    // The reader's own report is the only word on an unreadable "index.xml"; pass it on.
    connect(serializer, &CSerializerBase::taskError, this,
            [this](Exception ex) { Q_EMIT error(ErrorCode::FileError, ex.message); });

    const std::optional<QList<CopyFileInfo>> list =
        serializer->deserialize(packageFolder + QDir::separator() + QStringLiteral("index.xml"), simulator);
    serializer->deleteLater();
    if (!list) return;

    // No other installation reads or changes the folder until this one has ended.
    CFolderClaim claim;
    QString claimError;
    QStringList notes;
    const bool claimed = claim.claimForInstallation(targetFolder, &claimError, &notes);
    for (QString const& note : qAsConst(notes)) Q_EMIT notice(note);
    if (!claimed) {
        CV_LOG(LEVEL_WARNING, claimError);
        Q_EMIT error(ErrorCode::FileError, claimError);
        return;
    }

    // Every file goes to a temporary beside its destination first; only when all are
    // there do they replace the installed files, all at once (CInstallJournal).
    struct Copy {
        QString origin;
        QString temporary;
        QString failure;
    };
    CInstallJournal journal(QFileInfo(targetFolder).absoluteFilePath());
    QList<Copy> copies;
    bool refused = false;
    const QString sep = QDir::separator();
    for (CopyFileInfo const& entry : *list) {
        if (entry.isDirectory != 0) continue;
        // Comments in "index.xml" read as entries without names: nothing to install.
        if (entry.source.isEmpty() && entry.destination.isEmpty()) continue;
        const QString origin = QDir::cleanPath(packageFolder + sep + entry.source);
        const QString folder = QDir::cleanPath(targetFolder + sep + entry.relativeDir);
        const QString destination = QDir::cleanPath(targetFolder + sep + entry.relativeDir + sep + entry.destination);
        const QString failure = tr("Unable to copy file from '%0' to '%1'.").arg(origin, destination);
        // Names from the package never reach outside the package or the add-on folder,
        // also not through a link inside them.
        const QFileInfo existing(destination);
        if (!CPathGuard::staysInside(packageFolder, origin) || !CPathGuard::staysInside(targetFolder, folder, true) ||
            !CPathGuard::staysInside(targetFolder, destination) || !QFileInfo(origin).isFile() ||
            (existing.isDir() && !existing.isSymLink())) {
            // Each refused entry is told; none of them, and nothing else, is installed.
            CV_LOG(LEVEL_WARNING, failure);
            Q_EMIT error(ErrorCode::FileError, failure);
            refused = true;
            continue;
        }
        copies.append(Copy{origin, journal.addFile(destination), failure});
    }
    if (refused || copies.isEmpty()) return;

    QString why;
    if (!journal.open(&why)) {
        Q_EMIT error(ErrorCode::FileError, why);
        return;
    }
    for (int i = 0; i < copies.size(); ++i) {
        Copy const& copy = copies.at(i);
        QString writeError;
        CStagedInstall::CopiedContent content;
        if (!CStagedInstall::copyToNewFile(copy.origin, copy.temporary, &writeError, &content)) {
            journal.rollback();
            // A folder that refuses the new file is said so, with the system's words.
            Q_EMIT error(ErrorCode::FileError, writeError.isEmpty()
                                                   ? copy.failure
                                                   : copy.failure + QLatin1Char(' ') +
                                                         CStagedInstall::unwritableText(
                                                             QFileInfo(copy.temporary).absolutePath(), writeError));
            return;
        }
        // The new file's size and CRC-32, counted as it was copied, for the journal's mark.
        journal.setContent(i, content.size, content.crc32);
    }
    if (!journal.commit(&why)) Q_EMIT error(ErrorCode::FileError, why);
}
