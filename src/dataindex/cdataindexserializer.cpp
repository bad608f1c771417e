#include "dataindex/cdataindexserializer.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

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

// The name a document tree gives the node the reader stands on, when it is neither an
// element's start or end nor text of white space alone (which a tree drops): "#text",
// "#comment", "#cdata-section", a processing instruction's target, an entity's name.
bool nodeName(QXmlStreamReader const& reader, QString* name) {
    switch (reader.tokenType()) {
        case QXmlStreamReader::Characters:
            if (reader.isCDATA()) {
                *name = QStringLiteral("#cdata-section");
                return true;
            }
            if (reader.isWhitespace()) return false;
            *name = QStringLiteral("#text");
            return true;
        case QXmlStreamReader::Comment:
            *name = QStringLiteral("#comment");
            return true;
        case QXmlStreamReader::ProcessingInstruction:
            *name = reader.processingInstructionTarget().toString();
            return true;
        case QXmlStreamReader::EntityReference:
            *name = reader.name().toString();
            return true;
        default:
            return false;
    }
}

// The next child node of the element the reader stands in: its name and, for an
// element, its attributes, after which the reader is moved past the element's end
// (what it holds is not read). False at the element's end, and when the document
// breaks off.
bool nextChild(QXmlStreamReader& reader, QString* name, QXmlStreamAttributes* attributes) {
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isEndElement()) return false;
        if (reader.isStartElement()) {
            *name = reader.qualifiedName().toString();
            *attributes = reader.attributes();
            reader.skipCurrentElement();
            return true;
        }
        if (nodeName(reader, name)) {
            attributes->clear();
            return true;
        }
    }
    return false;
}

QString attribute(QXmlStreamAttributes const& attributes, const char* key) {
    return attributes.value(QLatin1String(key)).toString();
}

// Appends the rule records of the rule container the reader stands on, and reads it
// to its end.
void readRules(QXmlStreamReader& reader, QString const& registryText, SearchInfo& search) {
    QString tag;
    QXmlStreamAttributes rule;
    while (nextChild(reader, &tag, &rule)) {
        if (tag == QLatin1String("pattern")) {
            const QString value = attribute(rule, "value");
            if (!value.trimmed().isEmpty()) search.patterns.append(value);
        } else if (tag == QLatin1String("filesystem")) {
            SearchFileInfo file;
            file.path = attribute(rule, "path");
            file.filename = attribute(rule, "filename");
            if (file.filename.isEmpty()) file.filename = QStringLiteral("*");
            search.files.append(file);
        } else if (tag == QLatin1String("registry")) {
            search.registries.append(SearchRegistryInfo{attribute(rule, "path"), attribute(rule, "value")});
        } else if (tag == QLatin1String("uninstall")) {
            const QString guidText = attribute(rule, "guid");
            SearchUninstallInfo uninstall;
            uninstall.guidIsUuid = CStringUtils::isGuid(guidText);
            if (uninstall.guidIsUuid) {
                uninstall.guid = QUuid(guidText);
            } else {
                // A key given by name is only usable below a registry folder; the rest
                // of the container is not read.
                if (registryText.isEmpty()) {
                    while (nextChild(reader, &tag, &rule)) {
                    }
                    return;
                }
                uninstall.guidText = guidText;
                uninstall.key = attribute(rule, "key");
                if (uninstall.key.isEmpty()) uninstall.key = QStringLiteral("InstallLocation");
            }
            search.uninstalls.append(uninstall);
        }
    }
}

// Reads the mapping element the reader stands on to its end, as it goes: nothing of
// it is held but the record. `*mapping` is the record, or nullptr for a mapping that
// lives in the Windows registry (no folder here). False when the document breaks off.
// `readTime`: the time of making of catalogue records.
bool readMapping(QXmlStreamReader& reader, IndexInfo const& addon, QString const& rootCycle,
                 QString const& addonRevision, bool catalogueMode, QDateTime const& readTime, IndexPathInfo** mapping) {
    *mapping = nullptr;
    const QXmlStreamAttributes own = reader.attributes();
    const int platform = CTranslator::translatePlatform(attribute(own, "platform"));
    const int simulator = CTranslator::translateSimulator(attribute(own, "simulator"));
    const QString mappingGuidText = attribute(own, "mappingGuid");
    const bool manual = attribute(own, "specified") != QLatin1String("auto");

    // The first child node names the folder and tells whether the mapping is read at all.
    QString folder;
    QString registry;
    bool first = true;
    bool rejected = false;
    const QString separator = QString(QDir::separator());
    SearchInfo search;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isEndElement()) break;
        QString name;
        QXmlStreamAttributes attributes;
        const bool element = reader.isStartElement();
        if (element) {
            name = reader.qualifiedName().toString();
            attributes = reader.attributes();
        } else if (!nodeName(reader, &name)) {
            continue;
        }
        if (first) {
            first = false;
            folder = attribute(attributes, "path");
            registry = attribute(attributes, "fromregpath");
            rejected = CTranslator::pathType(folder, registry) == 1;
        }
        if (rejected || name == QLatin1String("directory")) {
            if (element) reader.skipCurrentElement();
            if (rejected) continue;
            folder = attribute(attributes, "path");
            if (!folder.trimmed().isEmpty()) folder = CIOUtils::Path::translateDirectory(folder, simulator, platform);
            registry = attribute(attributes, "fromregpath");
            folder.replace(QLatin1Char('\\'), separator);
        } else if (element) {
            readRules(reader, registry, search);
        }
    }
    if (!reader.isEndElement()) return false;
    if (rejected) return true;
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
        info->date = readTime;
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
    *mapping = info;
    return true;
}

}  // namespace

CDataIndexSerializer::CDataIndexSerializer(QObject* parent) : CSerializerBase(parent) {}

CDataIndexSerializer::~CDataIndexSerializer() = default;

QVariant CDataIndexSerializer::deserialize(QVariant data) {
    CV_LOG(LEVEL_TRACE, QStringLiteral("Deserialize invoked."));
    const QString path = data.toString();
    QFile file(path);
    m_refusal = CXmlReader::Ok;
    m_refusalCause.clear();
    if (!file.open(QIODevice::ReadOnly)) {
        emit taskError(CV_EXCEPTION(0, LEVEL_WARNING, tr("Cannot open file '%0'").arg(path)));
        return QVariant(QString());
    }

    // Read as a stream, without a document tree: a catalogue of thousands of add-ons
    // is read at every start. The records are handed out only once the whole file has
    // proved well-formed, as a tree's parse would have it.
    QList<IndexInfo*> addons;
    auto fail = [this, &addons](Exception const& failure) {
        qDeleteAll(addons);
        emit taskError(failure);
        return QVariant(QString());
    };
    // The simulator roots and the time of making, once for the whole file.
    CIOUtils::Path::RootsSnapshot roots;
    const QDateTime readTime = QDateTime::currentDateTime();

    // Names are compared as written, prefixes included; a prefix never declared makes
    // the file unreadable, as it always did. The text is checked as it is read.
    CXmlReader::Stream stream(&file, CXmlReader::kMaxCatalogueBytes);
    QXmlStreamReader& reader = stream.reader();
    int depth = 0;
    // The depth of the first "addonIndexes" element while it is read, 0 before it, -1 after.
    int rootDepth = 0;
    QString rootCycle;
    QString internalId;
    bool catalogueMode = false;
    IndexInfo* addon = nullptr;
    QString addonRevision;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            ++depth;
            if (rootDepth == 0 && reader.qualifiedName() == QLatin1String("addonIndexes")) {
                rootDepth = depth;
                rootCycle = reader.attributes().value(QLatin1String("cycle")).toString();
                internalId = reader.attributes().value(QLatin1String("internalId")).toString();
                catalogueMode = !rootCycle.isEmpty();
            } else if (rootDepth > 0 && depth == rootDepth + 1) {
                const QXmlStreamAttributes attributes = reader.attributes();
                addon = new IndexInfo;
                addons.append(addon);
                addon->name = attributes.value(QLatin1String("name")).toString();
                addon->guid = QUuid(attributes.value(QLatin1String("guid")).toString());
                addon->masterFile = attributes.value(QLatin1String("masterfile")).toString();
                addon->internalId = internalId;
                addonRevision = attributes.value(QLatin1String("revision")).toString();
            } else if (rootDepth > 0 && depth == rootDepth + 2) {
                IndexPathInfo* mapping = nullptr;
                if (!readMapping(reader, *addon, rootCycle, addonRevision, catalogueMode, readTime, &mapping)) break;
                --depth;  // its end is read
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
        } else if (reader.isEndElement()) {
            if (rootDepth > 0 && depth == rootDepth + 1 && addon) {
                if (addon->paths.isEmpty()) {
                    addons.removeLast();
                    delete addon;
                }
                addon = nullptr;
            } else if (depth == rootDepth) {
                rootDepth = -1;
            }
            --depth;
        }
    }
    m_refusal = stream.refusal();
    if (m_refusal != CXmlReader::Ok) {
        m_refusalCause = stream.cause();
        return fail(CV_EXCEPTION(0, LEVEL_WARNING, tr("File '%0' %1.").arg(path, m_refusalCause)));
    }
    if (reader.hasError()) return fail(CV_EXCEPTION(0, LEVEL_WARNING, tr("Invalid format for file '%0'").arg(path)));

    for (IndexInfo* found : qAsConst(addons)) emit addonFound(found);
    CV_LOG(LEVEL_TRACE, QStringLiteral("Index file parsed."));
    emit taskCompleted();
    return QVariant(QString());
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
