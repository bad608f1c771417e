#include "commands/cinstaller.h"

#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QVariant>

#include "dataindex/cfilemappingserializer.h"
#include "foundation/cioutils.h"
#include "foundation/clogger.h"

namespace {
// True when path, already cleaned, is the folder itself or lies below it.
bool staysInside(QString const& folder, QString const& path) {
    const QString root = QDir::cleanPath(folder);
    if (path == root) return true;
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    return path.startsWith(prefix);
}
}  // namespace

CInstaller::CInstaller(QObject* parent) : QObject(parent) {}

CInstaller::~CInstaller() = default;

void CInstaller::install(QString const& packageFolder, QString const& targetFolder, QString const& simulator) {
    CV_LOG(1, QStringLiteral("Installing package from '%0' to '%1'.").arg(packageFolder, targetFolder));
    auto* serializer = new CFileMappingSerializer(nullptr);
    // The reader's own report is the only word on an unreadable "index.xml"; pass it on.
    connect(serializer, &CSerializerBase::taskError, this,
            [this](Exception ex) { Q_EMIT error(ErrorCode::FileError, ex.message); });

    auto* request = new FileMappingSerializeInfo;
    request->file = packageFolder + QDir::separator() + QStringLiteral("index.xml");
    request->simulator = simulator;
    const QVariant result = serializer->deserialize(QVariant::fromValue(request));
    delete request;

    QList<CopyFileInfo*>* list =
        result.userType() == qMetaTypeId<QList<CopyFileInfo*>*>() ? result.value<QList<CopyFileInfo*>*>() : nullptr;
    if (list) {
        const QString sep = QDir::separator();
        for (CopyFileInfo* entry : *list) {
            if (entry->isDirectory != 0) continue;
            const QString origin = QDir::cleanPath(packageFolder + sep + entry->source);
            const QString folder = QDir::cleanPath(targetFolder + sep + entry->relativeDir);
            const QString destination =
                QDir::cleanPath(targetFolder + sep + entry->relativeDir + sep + entry->destination);
            const QString failure = tr("Unable to copy file from '%0' to '%1'.").arg(origin, destination);
            // Names from the package never reach outside the package or the add-on folder.
            if (!staysInside(packageFolder, origin) || !staysInside(targetFolder, folder) ||
                !staysInside(targetFolder, destination) || destination == QDir::cleanPath(targetFolder)) {
                CV_LOG(6, failure);
                Q_EMIT error(ErrorCode::FileError, failure);
                continue;
            }
            if (!QDir(folder).exists()) QDir().mkpath(folder);
            if (!CIOUtils::copy(origin, destination)) Q_EMIT error(ErrorCode::FileError, failure);
        }
        qDeleteAll(*list);
        delete list;
    }
    serializer->deleteLater();
}
