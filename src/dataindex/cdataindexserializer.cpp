#include "dataindex/cdataindexserializer.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>

#include "dataindex/cfilemappingserializer.h"
#include "foundation/cioutils.h"
#include "foundation/clogger.h"
#include "foundation/cpathlock.h"
#include "foundation/cstringutils.h"
#include "foundation/ctranslator.h"
#include "foundation/cxmlreader.h"

namespace {

const char* const kMappingTemplate = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n\t<addonIndexes></addonIndexes>";

int decimal(QString const& text) {
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : 0;
}

// Appends the rule records of one rule container to the search rules.
void readRules(QDomNode const& container, QString const& registryText, SearchInfo& search) {
    for (QDomNode node = container.firstChild(); !node.isNull(); node = node.nextSibling()) {
        const QDomElement rule = node.toElement();
        const QString tag = node.nodeName();
        if (tag == QLatin1String("pattern")) {
            const QString value = rule.attribute(QStringLiteral("value"));
            if (!value.trimmed().isEmpty()) search.patterns.append(value);
        } else if (tag == QLatin1String("filesystem")) {
            SearchFileInfo file;
            file.path = rule.attribute(QStringLiteral("path"));
            file.filename = rule.attribute(QStringLiteral("filename"));
            if (file.filename.isEmpty()) file.filename = QStringLiteral("*");
            search.files.append(file);
        } else if (tag == QLatin1String("registry")) {
            search.registries.append(
                SearchRegistryInfo{rule.attribute(QStringLiteral("path")), rule.attribute(QStringLiteral("value"))});
        } else if (tag == QLatin1String("uninstall")) {
            const QString guidText = rule.attribute(QStringLiteral("guid"));
            SearchUninstallInfo uninstall;
            uninstall.guidIsUuid = CStringUtils::isGuid(guidText);
            if (uninstall.guidIsUuid) {
                uninstall.guid = QUuid(guidText);
            } else {
                // A key given by name is only usable below a registry folder.
                if (registryText.isEmpty()) return;
                uninstall.guidText = guidText;
                uninstall.key = rule.attribute(QStringLiteral("key"));
                if (uninstall.key.isEmpty()) uninstall.key = QStringLiteral("InstallLocation");
            }
            search.uninstalls.append(uninstall);
        }
    }
}

}  // namespace

CDataIndexSerializer::CDataIndexSerializer(QObject* parent) : CSerializerBase(parent) {}

CDataIndexSerializer::~CDataIndexSerializer() = default;

QVariant CDataIndexSerializer::deserialize(QVariant data) {
    CV_LOG(LEVEL_TRACE, QStringLiteral("Deserialize invoked."));
    const QString path = data.toString();
    QDomDocument document;
    switch (CXmlReader::parseFile(path, &document)) {
        case CXmlReader::Ok:
            break;
        case CXmlReader::CannotOpen:
            emit taskError(CV_EXCEPTION(0, LEVEL_WARNING, tr("Cannot open file '%0'").arg(path)));
            return QVariant(QString());
        case CXmlReader::TooDeep:
            emit taskError(
                CV_EXCEPTION(0, LEVEL_WARNING,
                             tr("File '%0' is nested deeper than %1 levels.").arg(path).arg(CXmlReader::kMaxDepth)));
            return QVariant(QString());
        default:
            emit taskError(CV_EXCEPTION(0, LEVEL_WARNING, tr("Invalid format for file '%0'").arg(path)));
            return QVariant(QString());
    }

    // The simulator roots and the time of making, once for the whole file.
    CIOUtils::Path::RootsSnapshot roots;
    m_readTime = QDateTime::currentDateTime();
    const QDomElement root = document.elementsByTagName(QStringLiteral("addonIndexes")).item(0).toElement();
    const QString rootCycle = root.attribute(QStringLiteral("cycle"));
    const QString internalId = root.attribute(QStringLiteral("internalId"));
    const bool catalogueMode = !rootCycle.isEmpty();

    for (QDomElement addonElement = root.firstChildElement(); !addonElement.isNull();
         addonElement = addonElement.nextSiblingElement()) {
        auto* addon = new IndexInfo;
        addon->name = addonElement.attribute(QStringLiteral("name"));
        addon->guid = QUuid(addonElement.attribute(QStringLiteral("guid")));
        addon->masterFile = addonElement.attribute(QStringLiteral("masterfile"));
        addon->internalId = internalId;
        const QString addonRevision = addonElement.attribute(QStringLiteral("revision"));

        for (QDomElement mappingElement = addonElement.firstChildElement(); !mappingElement.isNull();
             mappingElement = mappingElement.nextSiblingElement()) {
            IndexPathInfo* mapping = readMapping(mappingElement, *addon, rootCycle, addonRevision, catalogueMode);
            if (!mapping) continue;
            if (mapping->simulator == SIM_TOOL && mapping->path.trimmed().isEmpty()) {
                delete mapping;
                continue;
            }
            addon->cycle = mapping->cycle;
            addon->revision = mapping->revision;
            delete addon->paths.value(mapping->mappingGuid, nullptr);
            addon->paths.insert(mapping->mappingGuid, mapping);
        }

        if (addon->paths.isEmpty())
            delete addon;
        else
            emit addonFound(addon);
    }

    CV_LOG(LEVEL_TRACE, QStringLiteral("Index file parsed."));
    emit taskCompleted();
    return QVariant(QString());
}

IndexPathInfo* CDataIndexSerializer::readMapping(QDomElement const& mapping, IndexInfo const& addon,
                                                 QString const& rootCycle, QString const& addonRevision,
                                                 bool catalogueMode) const {
    const int platform = CTranslator::translatePlatform(mapping.attribute(QStringLiteral("platform")));
    const int simulator = CTranslator::translateSimulator(mapping.attribute(QStringLiteral("simulator")));
    const QString mappingGuidText = mapping.attribute(QStringLiteral("mappingGuid"));
    const bool manual = mapping.attribute(QStringLiteral("specified")) != QLatin1String("auto");

    const QDomElement first = mapping.firstChild().toElement();
    QString folder = first.attribute(QStringLiteral("path"));
    QString registry = first.attribute(QStringLiteral("fromregpath"));
    // Mappings that live in the Windows registry have no folder here.
    if (CTranslator::pathType(folder, registry) == 1) return nullptr;

    const QString separator = QString(QDir::separator());
    SearchInfo search;
    for (QDomNode child = mapping.firstChild(); !child.isNull(); child = child.nextSibling()) {
        if (child.nodeName() == QLatin1String("directory")) {
            const QDomElement directory = child.toElement();
            folder = directory.attribute(QStringLiteral("path"));
            if (!folder.trimmed().isEmpty()) folder = CIOUtils::Path::translateDirectory(folder, simulator, platform);
            registry = directory.attribute(QStringLiteral("fromregpath"));
            folder.replace(QLatin1Char('\\'), separator);
        } else {
            readRules(child, registry, search);
        }
    }
    folder.replace(separator, separator + separator);

    auto* info = new IndexPathInfo;
    info->platform = platform;
    info->simulator = simulator;
    info->path = folder + registry;
    info->manual = manual;
    info->search = search;
    if (catalogueMode) {
        info->cycle = decimal(rootCycle);
        info->revision = decimal(addonRevision);
        info->backup = false;
        info->date = m_readTime;
        info->mappingGuid = QUuid::createUuid();
    } else {
        // The data version lives in the file mapping that the last update left in the folder.
        CFileMappingSerializer fileMapping;
        const FileMappingVersion version =
            fileMapping.deserializeToVersion(CIOUtils::Path::xmlFilenameByGuid(folder, addon.guid));
        info->cycle = version.cycle;
        info->revision = version.revision;
        info->backup = version.backup;
        info->date = version.backupDate;
        info->mappingGuid = QUuid(mappingGuidText);
    }
    return info;
}

bool CDataIndexSerializer::writeMapping(QMap<QUuid, IndexInfo*> const& addons, QString const& path) {
    QDomDocument document;
    document.setContent(QString::fromLatin1(kMappingTemplate));
    QDomElement root = document.lastChild().toElement();

    const QList<QUuid> keys = addons.keys();
    for (QUuid const& key : keys) {
        IndexInfo* addon = addons.value(key);
        if (!addon) continue;
        QDomElement addonElement = document.createElement(QStringLiteral("addon"));
        addonElement.setAttribute(QStringLiteral("name"), addon->name);
        addonElement.setAttribute(QStringLiteral("guid"), CStringUtils::guidToString(key));
        for (auto it = addon->paths.constBegin(); it != addon->paths.constEnd(); ++it) {
            IndexPathInfo* mapping = it.value();
            if (!mapping) continue;
            QDomElement mappingElement = document.createElement(QStringLiteral("mapping"));
            mappingElement.setAttribute(QStringLiteral("platform"), CTranslator::translatePlatform(mapping->platform));
            mappingElement.setAttribute(QStringLiteral("simulator"),
                                        CTranslator::translateSimulator(mapping->simulator));
            mappingElement.setAttribute(QStringLiteral("cycle"), QString::number(mapping->cycle));
            mappingElement.setAttribute(QStringLiteral("revision"), QString::number(mapping->revision));
            mappingElement.setAttribute(QStringLiteral("mappingGuid"), CStringUtils::guidToString(it.key()));
            mappingElement.setAttribute(QStringLiteral("specified"),
                                        mapping->manual ? QStringLiteral("manual") : QStringLiteral("auto"));
            QDomElement directory = document.createElement(QStringLiteral("directory"));
            directory.setAttribute(QStringLiteral("path"), QDir::toNativeSeparators(QDir::cleanPath(mapping->path)));
            mappingElement.appendChild(directory);
            addonElement.appendChild(mappingElement);
        }
        root.appendChild(addonElement);
    }

    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        CV_LOG(LEVEL_WARNING, QStringLiteral("Cannot write file '%0': cannot make folder '%1'").arg(path, folder));
        return false;
    }
    CPathLock lock;
    if (!lock.lock(path, kMappingLockTimeoutMs)) {
        CV_LOG(LEVEL_WARNING, QStringLiteral("Cannot write file '%0': another process holds its lock").arg(path));
        return false;
    }
    return save(path, &document);
}

void CDataIndexSerializer::serialize(QVariant data) {
    auto* payload = data.value<DataIndexReaderInfo*>();
    if (!payload || !payload->addons) return;
    writeMapping(*payload->addons, CIOUtils::Path::defaultMappingFilePath());
}
