#include "dataindex/cbackupconfigserializer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSettings>
#include <QTextStream>
#include <algorithm>

#include "foundation/cioutils.h"
#include "foundation/clogger.h"
#include "foundation/cstringutils.h"

namespace {

const char* const kBackupTemplate = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n\t<backupfiles></backupfiles>";

// Archive names come from a file anyone can edit; only a plain name inside the
// backup folder may be opened or deleted.
bool isPlainFileName(QString const& name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

QString archivePath(QString const& name) {
    return CIOUtils::Path::appendPath(CIOUtils::Path::defaultBackupDirectory(), name);
}

int decimal(QString const& text) {
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : 0;
}

}  // namespace

CBackupConfigSerializer::CBackupConfigSerializer(QObject* parent) : CSerializerBase(parent) {
    m_document = documentFromFile();
}

CBackupConfigSerializer::~CBackupConfigSerializer() {
    delete m_document;
}

QDomDocument* CBackupConfigSerializer::documentFromFile() {
    QString text = QString::fromLatin1(kBackupTemplate);
    QFile file(CIOUtils::Path::defaultBackupIndexFilePath());
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QTextStream stream(&file);
        stream.setCodec("UTF-8");
        text = stream.readAll();
        file.close();
    }
    auto* document = new QDomDocument;
    // A broken file, or one without the index's root, loads as an empty index that
    // the next write replaces.
    if (!document->setContent(text) || document->elementsByTagName(QStringLiteral("backupfiles")).isEmpty())
        document->setContent(QString::fromLatin1(kBackupTemplate));
    return document;
}

QDomElement* CBackupConfigSerializer::addonChild(QUuid const& addonGuid) {
    const QString wanted = CStringUtils::guidToString(addonGuid);
    const QDomElement root = m_document->elementsByTagName(QStringLiteral("backupfiles")).item(0).toElement();
    for (QDomElement addon = root.firstChildElement(); !addon.isNull(); addon = addon.nextSiblingElement()) {
        if (addon.attribute(QStringLiteral("guid")).toLower().trimmed() == wanted) return new QDomElement(addon);
    }
    return nullptr;
}

QDomElement CBackupConfigSerializer::addonChild(AddonBackupInfo* info) {
    if (QDomElement* found = addonChild(info->addonGuid)) {
        QDomElement addon = *found;
        delete found;
        return addon;
    }
    QDomElement addon = m_document->createElement(QStringLiteral("addon"));
    addon.setAttribute(QStringLiteral("guid"), CStringUtils::guidToString(info->addonGuid));
    addon.setAttribute(QStringLiteral("mappingGuid"), CStringUtils::guidToString(info->mappingGuid));
    m_document->elementsByTagName(QStringLiteral("backupfiles")).item(0).appendChild(addon);
    return addon;
}

bool CBackupConfigSerializer::fileHashValid(QDomElement const& file) {
    const QString name = file.attribute(QStringLiteral("name"));
    if (!isPlainFileName(name)) return false;
    const QString hash = CIOUtils::hashFile(archivePath(name));
    return !hash.isEmpty() && hash == file.attribute(QStringLiteral("hash"));
}

AddonBackupInfo* CBackupConfigSerializer::addonInfo(QDomElement const& file) {
    const QString name = file.attribute(QStringLiteral("name"));
    if (!isPlainFileName(name)) return nullptr;
    const QString path = archivePath(name);
    const QString hash = CIOUtils::hashFile(path);
    if (hash.isEmpty() || hash != file.attribute(QStringLiteral("hash"))) return nullptr;

    auto* info = new AddonBackupInfo;
    info->name = name.section(QLatin1Char('.'), 0, 0);
    info->path = path;
    info->hash = hash;
    info->date = QDateTime::fromString(info->name.section(QLatin1Char('_'), 1, 1), QStringLiteral("yyyyMMddHHmmss"));
    info->cycle = decimal(file.attribute(QStringLiteral("cycle")));
    info->revision = decimal(file.attribute(QStringLiteral("revision")));
    return info;
}

QVariant CBackupConfigSerializer::deserialize(QVariant data) {
    auto* key = data.value<MappingGuid*>();
    if (!key) return QVariant(0);
    QDomElement* addon = addonChild(key->addonGuid);
    if (!addon) {
        const QString guid = key->addonGuid.toString();
        delete key;
        emit taskError(CV_EXCEPTION(0, 6, tr("Addon with guid '%0' not found.").arg(guid)));
        return QVariant(0);
    }
    QList<AddonBackupInfo*> backups;
    for (QDomElement file = addon->firstChildElement(); !file.isNull(); file = file.nextSiblingElement()) {
        if (AddonBackupInfo* info = addonInfo(file)) backups.append(info);
    }
    delete addon;
    delete key;
    emit taskCompleted();
    return QVariant::fromValue(backups);
}

void CBackupConfigSerializer::serialize(QVariant data) {
    m_saved = false;
    auto* info = data.value<AddonBackupInfo*>();
    if (!info) return;
    QDomElement addon = addonChild(info);
    const QString mappingText = CStringUtils::guidToString(info->mappingGuid);
    const QString name =
        QStringLiteral("%0_%1.bak").arg(mappingText, info->date.toString(QStringLiteral("yyyyMMddHHmmss")));
    QDomElement file = m_document->createElement(QStringLiteral("file"));
    file.setAttribute(QStringLiteral("hash"), info->hash);
    file.setAttribute(QStringLiteral("cycle"), QString::number(info->cycle));
    file.setAttribute(QStringLiteral("revision"), QString::number(info->revision));
    file.setAttribute(QStringLiteral("name"), name);
    addon.appendChild(file);

    searchForOldBackups(mappingText);
    m_saved = saveXml();
}

void CBackupConfigSerializer::searchForOldBackups(QString const& prefix) {
    QSettings settings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat);
    if (!settings.value(QStringLiteral("program/removeoldbackup"), false).toBool()) return;

    // Only archives that this index records as intact take part: an unrecorded or
    // partial archive must never push a good backup out.
    QSet<QString> intact;
    const QDomElement root = m_document->elementsByTagName(QStringLiteral("backupfiles")).item(0).toElement();
    for (QDomElement addon = root.firstChildElement(); !addon.isNull(); addon = addon.nextSiblingElement()) {
        for (QDomElement file = addon.firstChildElement(); !file.isNull(); file = file.nextSiblingElement()) {
            if (fileHashValid(file)) intact.insert(file.attribute(QStringLiteral("name")));
        }
    }

    const QDir folder(CIOUtils::Path::defaultBackupDirectory());
    QStringList names;
    const QStringList listed =
        folder.entryList(QStringList{prefix + QStringLiteral("*.bak")}, QDir::Files | QDir::NoSymLinks);
    for (QString const& name : listed) {
        if (intact.contains(name)) names.append(name);
    }
    if (names.size() <= 5) return;
    std::sort(names.begin(), names.end(),
              [](QString const& a, QString const& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    while (names.size() > 5) {
        CIOUtils::removeOldBackup(names.takeFirst());
    }
}

bool CBackupConfigSerializer::saveXml() {
    const QDomElement root = m_document->elementsByTagName(QStringLiteral("backupfiles")).item(0).toElement();
    QDomElement addon = root.firstChildElement();
    while (!addon.isNull()) {
        QDomElement next = addon.nextSiblingElement();
        for (QDomNode child = addon.lastChild(); !child.isNull();) {
            QDomNode previous = child.previousSibling();
            if (!fileHashValid(child.toElement())) addon.removeChild(child);
            child = previous;
        }
        if (!addon.hasChildNodes()) addon.parentNode().removeChild(addon);
        addon = next;
    }

    const QString path = CIOUtils::Path::defaultBackupIndexFilePath();
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        CV_LOG(6, QStringLiteral("Cannot write file '%0': cannot make folder '%1'").arg(path, folder));
        return false;
    }
    return save(path, m_document);
}
