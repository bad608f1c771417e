#include "commands/cinstaller.h"

#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QVariant>

#include "commands/cpathguard.h"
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
    if (list) {
        const QString sep = QDir::separator();
        for (CopyFileInfo const& entry : *list) {
            if (entry.isDirectory != 0) continue;
            const QString origin = QDir::cleanPath(packageFolder + sep + entry.source);
            const QString folder = QDir::cleanPath(targetFolder + sep + entry.relativeDir);
            const QString destination =
                QDir::cleanPath(targetFolder + sep + entry.relativeDir + sep + entry.destination);
            const QString failure = tr("Unable to copy file from '%0' to '%1'.").arg(origin, destination);
            // Names from the package never reach outside the package or the add-on folder,
            // also not through a link inside them.
            if (!CPathGuard::staysInside(packageFolder, origin) ||
                !CPathGuard::staysInside(targetFolder, folder, true) ||
                !CPathGuard::staysInside(targetFolder, destination)) {
                CV_LOG(LEVEL_WARNING, failure);
                Q_EMIT error(ErrorCode::FileError, failure);
                continue;
            }
            if (!QDir(folder).exists()) QDir().mkpath(folder);
            if (!CIOUtils::copy(origin, destination)) Q_EMIT error(ErrorCode::FileError, failure);
        }
    }
    serializer->deleteLater();
}
