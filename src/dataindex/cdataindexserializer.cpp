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

// One node of a mapping's content as the reads below need it: a tag (or "#text",
// "#comment", a processing instruction's target, ...), and for an element its
// attributes and child nodes. Text of white space alone is no node, as in a DOM.
struct XmlNode {
    QString name;
    QXmlStreamAttributes attributes;
    QVector<XmlNode> children;

    // The attribute's value; empty for a missing one and for any node but an element.
    QString attribute(QLatin1String key) const { return attributes.value(key).toString(); }
};

// The node the reader stands on (not an element start or end), if it makes one.
bool contentNode(QXmlStreamReader const& reader, XmlNode* node) {
    switch (reader.tokenType()) {
        case QXmlStreamReader::Characters:
            if (reader.isCDATA()) {
                node->name = QStringLiteral("#cdata-section");
                return true;
            }
            if (reader.isWhitespace()) return false;
            node->name = QStringLiteral("#text");
            return true;
        case QXmlStreamReader::Comment:
            node->name = QStringLiteral("#comment");
            return true;
        case QXmlStreamReader::ProcessingInstruction:
            node->name = reader.processingInstructionTarget().toString();
            return true;
        case QXmlStreamReader::EntityReference:
            node->name = reader.name().toString();
            return true;
        default:
            return false;
    }
}

// Reads the element the reader stands on to its end: its child nodes and theirs are
// kept, deeper ones only read. False when the document breaks off or nests deeper than
// the limit. `depth` is the element's own depth on entry, and is kept up to date: on
// success it is the depth outside the element again.
bool readMappingElement(QXmlStreamReader& reader, int& depth, XmlNode* mapping) {
    mapping->name = reader.qualifiedName().toString();
    mapping->attributes = reader.attributes();
    const int own = depth;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            if (++depth > CXmlReader::kMaxDepth) return false;
            const int level = depth - own;
            if (level > 2) continue;
            XmlNode child;
            child.name = reader.qualifiedName().toString();
            child.attributes = reader.attributes();
            if (level == 1)
                mapping->children.append(child);
            else
                mapping->children.last().children.append(child);
        } else if (reader.isEndElement()) {
            if (depth-- == own) return true;
        } else {
            const int level = depth - own + 1;
            XmlNode node;
            if (level > 2 || !contentNode(reader, &node)) continue;
            if (level == 1)
                mapping->children.append(node);
            else
                mapping->children.last().children.append(node);
        }
    }
    return false;
}

// Appends the rule records of one rule container to the search rules.
void readRules(XmlNode const& container, QString const& registryText, SearchInfo& search) {
    for (XmlNode const& rule : container.children) {
        QString const& tag = rule.name;
        if (tag == QLatin1String("pattern")) {
            const QString value = rule.attribute(QLatin1String("value"));
            if (!value.trimmed().isEmpty()) search.patterns.append(value);
        } else if (tag == QLatin1String("filesystem")) {
            SearchFileInfo file;
            file.path = rule.attribute(QLatin1String("path"));
            file.filename = rule.attribute(QLatin1String("filename"));
            if (file.filename.isEmpty()) file.filename = QStringLiteral("*");
            search.files.append(file);
        } else if (tag == QLatin1String("registry")) {
            search.registries.append(
                SearchRegistryInfo{rule.attribute(QLatin1String("path")), rule.attribute(QLatin1String("value"))});
        } else if (tag == QLatin1String("uninstall")) {
            const QString guidText = rule.attribute(QLatin1String("guid"));
            SearchUninstallInfo uninstall;
            uninstall.guidIsUuid = CStringUtils::isGuid(guidText);
            if (uninstall.guidIsUuid) {
                uninstall.guid = QUuid(guidText);
            } else {
                // A key given by name is only usable below a registry folder.
                if (registryText.isEmpty()) return;
                uninstall.guidText = guidText;
                uninstall.key = rule.attribute(QLatin1String("key"));
                if (uninstall.key.isEmpty()) uninstall.key = QStringLiteral("InstallLocation");
            }
            search.uninstalls.append(uninstall);
        }
    }
}

// The record of one mapping element; nullptr for a mapping that lives in the Windows
// registry (no folder here). `readTime`: the time of making of catalogue records.
IndexPathInfo* readMapping(XmlNode const& mapping, IndexInfo const& addon, QString const& rootCycle,
                           QString const& addonRevision, bool catalogueMode, QDateTime const& readTime) {
    const int platform = CTranslator::translatePlatform(mapping.attribute(QLatin1String("platform")));
    const int simulator = CTranslator::translateSimulator(mapping.attribute(QLatin1String("simulator")));
    const QString mappingGuidText = mapping.attribute(QLatin1String("mappingGuid"));
    const bool manual = mapping.attribute(QLatin1String("specified")) != QLatin1String("auto");

    static const XmlNode none;
    XmlNode const& first = mapping.children.isEmpty() ? none : mapping.children.first();
    QString folder = first.attribute(QLatin1String("path"));
    QString registry = first.attribute(QLatin1String("fromregpath"));
    if (CTranslator::pathType(folder, registry) == 1) return nullptr;

    const QString separator = QString(QDir::separator());
    SearchInfo search;
    for (XmlNode const& child : mapping.children) {
        if (child.name == QLatin1String("directory")) {
            folder = child.attribute(QLatin1String("path"));
            if (!folder.trimmed().isEmpty()) folder = CIOUtils::Path::translateDirectory(folder, simulator, platform);
            registry = child.attribute(QLatin1String("fromregpath"));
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
    return info;
}

}  // namespace

CDataIndexSerializer::CDataIndexSerializer(QObject* parent) : CSerializerBase(parent) {}

CDataIndexSerializer::~CDataIndexSerializer() = default;

QVariant CDataIndexSerializer::deserialize(QVariant data) {
    CV_LOG(LEVEL_TRACE, QStringLiteral("Deserialize invoked."));
    const QString path = data.toString();
    QFile file(path);
    m_refusal = CXmlReader::Ok;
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
    CXmlReader::Stream stream(&file);
    QXmlStreamReader& reader = stream.reader();
    int depth = 0;
    // The depth of the first "addonIndexes" element while it is read, 0 before it, -1 after.
    int rootDepth = 0;
    QString rootCycle;
    QString internalId;
    bool catalogueMode = false;
    IndexInfo* addon = nullptr;
    QString addonRevision;
    bool tooDeep = false;
    while (!reader.atEnd() && !tooDeep) {
        reader.readNext();
        if (reader.isStartElement()) {
            if (++depth > CXmlReader::kMaxDepth) {
                tooDeep = true;
            } else if (rootDepth == 0 && reader.qualifiedName() == QLatin1String("addonIndexes")) {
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
                XmlNode element;
                if (!readMappingElement(reader, depth, &element)) {
                    tooDeep = depth > CXmlReader::kMaxDepth;
                    break;
                }
                IndexPathInfo* mapping =
                    readMapping(element, *addon, rootCycle, addonRevision, catalogueMode, readTime);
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
    if (m_refusal != CXmlReader::Ok)
        return fail(CV_EXCEPTION(0, LEVEL_WARNING, tr("File '%0' %1.").arg(path, CXmlReader::refusalCause(m_refusal))));
    if (tooDeep)
        return fail(CV_EXCEPTION(
            0, LEVEL_WARNING, tr("File '%0' is nested deeper than %1 levels.").arg(path).arg(CXmlReader::kMaxDepth)));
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
