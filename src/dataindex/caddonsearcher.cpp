#include "dataindex/caddonsearcher.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QReadLocker>
#include <QRegExp>
#include <QSettings>
#include <QTextStream>

#include "dataindex/caddonsearchcache.h"
#include "dataindex/cdataindex.h"
#include "foundation/cioutils.h"
#include "foundation/clogger.h"
#include "foundation/ctranslator.h"

namespace {

const QString kProgramRoot = QStringLiteral("[PROGRAMROOT]");
const QString kAddonRoot = QStringLiteral("[ADDONROOT]");
const QString kFallbackName = QStringLiteral("Eaglesoft");
const QString kAircraftConfig = QStringLiteral("Aircraft.cfg");

// The root tokens of a file rule, in the order in which they are tried; only the first
// one that a rule holds is resolved.
struct RootToken {
    const char* token;
    int simulator;  // 0: not a simulator root
};

const RootToken kRootTokens[] = {
    {"[FS9ROOT]", SIM_FS9},   {"[FSXROOT]", SIM_FSX},   {"[FSXSROOT]", SIM_FSXS}, {"[P3DROOT]", SIM_P3D},
    {"[P32ROOT]", SIM_P32},   {"[P33ROOT]", SIM_P33},   {"[P34ROOT]", SIM_P34},   {"[XP9ROOT]", SIM_XP9},
    {"[XP10ROOT]", SIM_XP10}, {"[XP11ROOT]", SIM_XP11}, {"[PROGRAMDATA]", 0},     {"[COMMONPROGRAMFILES(X86)]", 0},
};

bool isDotEntry(const QString& name) {
    return name == QLatin1String(".") || name == QLatin1String("..");
}

// A file or folder exists at path (symbolic links count by what they point to).
bool entryExists(const QString& path) {
    return !path.isEmpty() && QFileInfo::exists(path);
}

}  // namespace

CAddonSearcher::CAddonSearcher(QObject* parent) : QObject(parent), m_cache(new CAddonSearchCache) {}

CAddonSearcher::~CAddonSearcher() = default;

void CAddonSearcher::setSupportedAddons(QMap<QUuid, IndexInfo*>* catalogue) {
    m_catalogue = catalogue;
}

void CAddonSearcher::search() {
    if (m_searched) {
        // One searcher serves one scan, and a scan ends with exactly one searchCompleted.
        CV_LOG(LEVEL_TRACE, QStringLiteral("A searcher runs only once; ignoring the second start."));
        return;
    }
    m_searched = true;
    m_cache->clear();
    if (m_catalogue) {
        scanCatalogue(m_catalogue);
    } else {
        // The supported catalogue is read, and a "[PROGRAMROOT]" folder written, from
        // this thread: the read lock keeps every run of the data index from changing
        // the catalogue until the scan is over (a run waits for it without blocking
        // the GUI thread). It is let go before the end is announced, so that whatever
        // the end sets off can start a run at once.
        CDataIndex* index = CDataIndex::instance();
        QReadLocker lock(index->supportedLock());
        scanCatalogue(index->supportedAddons());
    }
    m_cache->clear();
    emit searchCompleted(true);
}

void CAddonSearcher::scanCatalogue(QMap<QUuid, IndexInfo*>* catalogue) {
    if (!catalogue) return;
    const QList<QUuid> addonGuids = catalogue->keys();
    for (const QUuid& addonGuid : addonGuids) {
        IndexInfo* addon = catalogue->value(addonGuid);
        if (!addon) continue;
        const QList<QUuid> mappingGuids = addon->paths.keys();
        for (const QUuid& mappingGuid : mappingGuids) {
            IndexPathInfo* mapping = addon->paths.value(mappingGuid);
            if (!mapping) continue;
            // A failure on one mapping must not cost the user the rest of the scan.
            try {
                searchMapping(addon, mapping);
            } catch (const std::exception& e) {
                CV_LOG(LEVEL_WARNING, QStringLiteral("Search for addon '%0' failed: %1")
                                          .arg(addon->name, QString::fromLocal8Bit(e.what())));
            } catch (...) {
                CV_LOG(LEVEL_WARNING, QStringLiteral("Search for addon '%0' failed.").arg(addon->name));
            }
        }
    }
}

void CAddonSearcher::searchMapping(IndexInfo* addon, IndexPathInfo* mapping) {
    if (searchTools(addon, mapping)) {
        CLogger::Log(
            LEVEL_TRACE, QStringLiteral("search"), QStringLiteral("caddonsearcher"), __LINE__,
            QStringLiteral("Addon '%0' found on searchTools method. Path = '%1'").arg(addon->name, mapping->path));
    } else if (searchAddons(addon, mapping)) {
        CLogger::Log(
            LEVEL_TRACE, QStringLiteral("search"), QStringLiteral("caddonsearcher"), __LINE__,
            QStringLiteral("Addon '%0' found on searchAddons method. Path = '%1'").arg(addon->name, mapping->path));
    } else {
        CLogger::Log(LEVEL_TRACE, QStringLiteral("search"), QStringLiteral("caddonsearcher"), __LINE__,
                     QStringLiteral("Addon '%0' was not found").arg(addon->name));
    }
}

// ---------------------------------------------------------------------------------
// File rules

QString CAddonSearcher::resolveRoot(QString candidate, bool* xplane, QString* xplaneRoot) const {
    for (const RootToken& entry : kRootTokens) {
        const QString token = QLatin1String(entry.token);
        if (!candidate.contains(token)) continue;
        if (entry.simulator != 0) {
            const QString root = CIOUtils::Path::simulatorDefaultPath(entry.simulator, false);
            candidate.replace(token, root);
            if (entry.simulator == SIM_XP10 || entry.simulator == SIM_XP11) {
                if (xplane) *xplane = true;
                if (xplaneRoot) *xplaneRoot = root;
            }
        } else {
            const QString folder = token == QLatin1String("[PROGRAMDATA]") ? CIOUtils::Path::programDataPath()
                                                                           : CIOUtils::Path::commonProgramFilesPath();
            candidate.replace(token, folder);
            candidate = cleanDirectory(QDir::toNativeSeparators(candidate));
        }
        break;
    }
    return candidate;
}

bool CAddonSearcher::searchTools(IndexInfo* addon, IndexPathInfo* mapping) {
    emit searchStarted(addon->name, CTranslator::translateSimulator(mapping->simulator));

    // Kept from one rule of the mapping to the next: once a rule named an X-Plane root,
    // every later rule that does not exist gets the X-Plane follow-up search too.
    bool xplane = false;
    QString xplaneFileName;
    QString xplaneRoot;

    for (const SearchFileInfo& rule : mapping->search.files) {
        if (rule.path.isEmpty() || rule.filename.isEmpty()) continue;

        QString candidate = CIOUtils::Path::appendPath(rule.path, rule.filename);
        if (candidate.contains(QLatin1Char('[')) && candidate.contains(QLatin1Char(']'))) {
            bool ruleXPlane = false;
            QString ruleRoot;
            candidate = resolveRoot(candidate, &ruleXPlane, &ruleRoot);
            if (ruleXPlane) {
                xplane = true;
                xplaneFileName = rule.filename;
                xplaneRoot = ruleRoot;
            }
            candidate.remove(QLatin1Char('*'));
        }
        candidate = CIOUtils::Path::toNativePath(candidate);

        if (candidate.trimmed().size() >= 2 && entryExists(candidate)) {
            if (mapping->path == kProgramRoot) {
                // The mapping's folder is wherever the rule found the add-on; later scans
                // see that folder. The rule's own text may still hold a root token and
                // backslashes, which no folder of this computer has, so it is resolved
                // the same way as the candidate.
                QString folder = rule.path;
                if (folder.contains(QLatin1Char('[')) && folder.contains(QLatin1Char(']'))) {
                    folder = resolveRoot(folder, nullptr, nullptr);
                    folder.remove(QLatin1Char('*'));
                }
                mapping->path = CIOUtils::Path::toNativePath(folder);
            }
            emitFind(addon, mapping, QDir::toNativeSeparators(mapping->path));
            return true;
        }
        if (xplane && searchXPlane(addon, mapping, candidate, xplaneFileName, xplaneRoot)) return true;
    }
    return false;
}

bool CAddonSearcher::searchXPlane(IndexInfo* addon, IndexPathInfo* mapping, const QString& candidate,
                                  const QString& fileName, const QString& xplaneRoot) {
    if (fileName == QLatin1String("*")) {
        // Folder search: the rule's folder below the root may sit one or more folders
        // deeper (an add-on kept in a sub folder); "[ADDONROOT]" of the mapping's folder
        // names the folder under which it was found.
        if (xplaneRoot.trimmed().isEmpty()) return false;
        QString subPath = candidate;
        subPath.remove(xplaneRoot);
        const QString root = QDir(xplaneRoot).absolutePath();
        QString found;
        const bool hit = m_cache->findFolder(
            root, [this, &subPath](const QString& folder) { return m_cache->existsBelow(folder, subPath); }, &found);
        if (!hit) return false;
        QString folder = mapping->path;
        folder.replace(kAddonRoot, found);
        emitFind(addon, mapping, QDir::toNativeSeparators(folder));
        return true;
    }

    // File search: the first file of that name anywhere below the simulator's root.
    const QString simRoot = CIOUtils::Path::simulatorDefaultPath(mapping->simulator, false);
    if (simRoot.trimmed().isEmpty()) return false;
    QString foundFile;
    if (!m_cache->findFile(QDir(simRoot).absolutePath(), fileName, &foundFile)) return false;
    QString folder = mapping->path;
    if (folder.isEmpty()) {
        // The folder that holds the file. Taken from the file's path rather than by
        // cutting the rule's file-name text out of it, which leaves the file's own
        // path behind when the rule names a wildcard or the file differs in case.
        const int cut = foundFile.lastIndexOf(QLatin1Char('/'));
        folder = foundFile.left(cut + 1);
    }
    emitFind(addon, mapping, QDir::toNativeSeparators(folder));
    return true;
}

QString CAddonSearcher::cleanDirectory(const QString& path) const {
    QString result = path;
    while (result.contains(QLatin1String("\\\\"))) result.replace(QLatin1String("\\\\"), QLatin1String("\\"));
    while (result.contains(QLatin1String("//"))) result.replace(QLatin1String("//"), QLatin1String("/"));
    return result;
}

// ---------------------------------------------------------------------------------
// Aircraft configurations

bool CAddonSearcher::searchAddons(IndexInfo* addon, IndexPathInfo* mapping) {
    const QList<QString>& patterns = mapping->search.patterns;
    if (patterns.isEmpty()) return false;
    const QString root = CIOUtils::Path::simulatorDefaultPath(mapping->simulator, false);
    if (root.trimmed().isEmpty()) return false;

    emit searchStarted(addon->name, CTranslator::translateSimulator(mapping->simulator));

    const QString aircraftFolder =
        CIOUtils::Path::appendPath(root, CTranslator::translateAircraftFolder(mapping->simulator));
    const QStringList folders = getSubDirectories(aircraftFolder);
    if (folders.isEmpty()) return false;

    const bool fallback = canFallback(addon);
    QList<QRegExp> expressions;
    expressions.reserve(patterns.size());
    for (const QString& pattern : patterns) expressions.append(QRegExp(pattern, Qt::CaseSensitive, QRegExp::RegExp));

    for (const QString& folder : folders) {
        const QString configFile = CIOUtils::Path::appendPath(folder, kAircraftConfig);
        const QString value = simValue(configFile);
        if (value.trimmed().isEmpty() && !fallback) continue;

        for (int i = 0; i < patterns.size(); ++i) {
            // The whole value must match, as written (not trimmed).
            QRegExp& expression = expressions[i];
            bool match = expression.isValid() && expression.exactMatch(value);
            if (!match && fallback) match = searchFallback(configFile, patterns.at(i), addon->name);
            if (!match) continue;
            // The find proves only that the add-on is installed for this simulator; its
            // folder is the one the data index gives, which must exist.
            const QString& mappingPath = mapping->path;
            if (mappingPath.isEmpty() || !QDir(mappingPath).exists(mappingPath)) continue;
            emitFind(addon, mapping, QDir::toNativeSeparators(mappingPath), patterns.at(i));
            return true;
        }
    }
    return false;
}

QString CAddonSearcher::simValue(const QString& configFile) {
    QString value;
    if (m_cache->simValue(configFile, &value)) return value;
    if (QFileInfo(configFile).isFile()) {
        // Whatever the file holds, the settings reader gives a value or nothing; a file
        // it cannot make sense of leaves the value empty and its folder is skipped.
        QSettings config(configFile, QSettings::IniFormat);
        value = config.value(QStringLiteral("fltsim.0/sim"), QString()).toString();
    }
    m_cache->setSimValue(configFile, value);
    return value;
}

QStringList CAddonSearcher::getSubDirectories(QString folder) {
    QStringList result;
    if (m_cache->subDirectories(folder, &result)) return result;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QStringList{QStringLiteral("*")}, QDir::Dirs, QDir::Name | QDir::DirsFirst);
    for (const QFileInfo& entry : entries) {
        if (isDotEntry(entry.fileName())) continue;
        result.append(CIOUtils::Path::appendPath(folder, entry.fileName()));
    }
    m_cache->setSubDirectories(folder, result);
    return result;
}

bool CAddonSearcher::canFallback(IndexInfo* addon) {
    return addon && addon->name == kFallbackName;
}

bool CAddonSearcher::searchFallback(const QString& file, const QString& first, const QString& second) {
    QString content;
    QFile input(file);
    // Only a regular file is read: opening a pipe of that name would wait for a writer
    // and hold the whole scan.
    if (QFileInfo(file).isFile() && input.open(QIODevice::ReadOnly)) {
        QTextStream stream(&input);
        content = stream.readAll();
        input.close();
    }
    return content.contains(first) && content.contains(second);
}

// ---------------------------------------------------------------------------------
// Find records

IndexInfo* CAddonSearcher::copyIndexInfo(IndexInfo* source) {
    auto* record = new IndexInfo;
    record->guid = source->guid;
    record->name = source->name;
    record->masterFile = source->masterFile;
    record->cycle = 0;
    record->revision = 0;
    record->internalId = QStringLiteral("");  // empty, not null
    return record;
}

IndexPathInfo* CAddonSearcher::createIndexPathInfo(IndexInfo* source, int simulator, const QString& directory) {
    Q_UNUSED(source);
    auto* mapping = new IndexPathInfo;
    mapping->platform = 0;
    mapping->simulator = simulator;
    mapping->path = directory;
    mapping->cycle = 0;
    mapping->revision = 0;
    mapping->manual = false;
    mapping->backup = false;
    mapping->date = QDateTime::currentDateTime();
    mapping->mappingGuid = QUuid::createUuid();
    return mapping;
}

void CAddonSearcher::emitFind(IndexInfo* addon, IndexPathInfo* mapping, const QString& folder, const QString& pattern) {
    IndexInfo* record = copyIndexInfo(addon);
    IndexPathInfo* found = createIndexPathInfo(record, mapping->simulator, folder);
    if (!pattern.isNull()) found->search.patterns.append(pattern);
    record->paths.insert(found->mappingGuid, found);
    emit addonFound(record, found->simulator);
}
