#include "dataindex/cbackupconfigserializer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cerrno>

#include <unistd.h>

#include "foundation/cioutils.h"
#include "foundation/clogger.h"
#include "foundation/cpathlock.h"
#include "foundation/cprogramconfig.h"
#include "foundation/cstringutils.h"
#include "foundation/cxmlreader.h"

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

std::function<void()>& readHook() {
    static std::function<void()> hook;
    return hook;
}

// The name an archive of the mapping takes for the second `date`.
QString archiveName(QString const& mappingText, QDateTime const& date) {
    return QStringLiteral("%0_%1.bak").arg(mappingText, date.toString(QStringLiteral("yyyyMMddHHmmss")));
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

QDomDocument* CBackupConfigSerializer::readDocument(ELoadState* state, QString* reason) {
    auto* document = new QDomDocument;
    const QString path = CIOUtils::Path::defaultBackupIndexFilePath();
    const QFileInfo info(path);
    *state = LOADED;
    // Told by its type, before anything opens it: a FIFO would hold the reader.
    const QString notAFile = CXmlReader::notAFileCause(path);
    if (!notAFile.isEmpty()) {
        *state = NOT_A_FILE;
        *reason = tr("It %1.").arg(notAFile);
    } else if (!info.exists() && !info.isSymLink()) {
        *state = MISSING;
    } else {
        CXmlReader::Error error;
        if (readHook()) readHook()();
        const CXmlReader::EResult loaded =
            CXmlReader::parseFile(path, document, &error, CXmlReader::kMaxBackupIndexBytes);
        *reason = error.message;
        if (loaded == CXmlReader::CannotOpen)
            *state = UNREADABLE;
        else if (loaded != CXmlReader::Ok)
            *state = BROKEN;
        else if (document->elementsByTagName(QStringLiteral("backupfiles")).isEmpty()) {
            *state = BROKEN;
            *reason = tr("It has no \"backupfiles\" element.");
        }
    }
    if (*state != LOADED) document->setContent(QString::fromLatin1(kBackupTemplate));
    return document;
}

QDomDocument* CBackupConfigSerializer::documentFromFile() {
    // A listing waits a little for a writer; the file is replaced in one step, so it
    // reads whole even when the wait runs out.
    CPathLock lock;
    const QString path = CIOUtils::Path::defaultBackupIndexFilePath();
    if (QFileInfo(QFileInfo(path).absolutePath()).isDir()) lock.lock(path, 5000);
    ELoadState state = LOADED;
    QString reason;
    QDomDocument* document = readDocument(&state, &reason);
    if (state == BROKEN || state == NOT_A_FILE || state == UNREADABLE) {
        m_refusal = reason;
        m_refusalState = state;
    }
    // Records whose archives are gone (a backup killed before its archive took its
    // name, an archive deleted by hand) go now, while the lock is held; without the
    // lock a writer may be between its record and its archive's name.
    if (state == LOADED && lock.isLocked() && dropBrokenEntries(document, QDomNode())) save(path, document);
    return document;
}

bool CBackupConfigSerializer::failChange(QString const& why) {
    m_failure = why;
    CV_LOG(LEVEL_WARNING, why);
    return false;
}

bool CBackupConfigSerializer::beginChange(CPathLock& lock) {
    m_failure.clear();
    const QString path = CIOUtils::Path::defaultBackupIndexFilePath();
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        const QFileInfo there(folder);
        return failChange(there.exists() && !there.isDir()
                              ? tr("The backup folder '%0' is a file, not a folder.").arg(folder)
                              : tr("The backup folder '%0' cannot be made.").arg(folder));
    }
    // Read, change and write under the lock, from the file as it is now.
    if (!lock.lock(path, kLockTimeoutMs))
        return failChange(tr("The backup index '%0' is being changed by another process.").arg(path));
    ELoadState state = LOADED;
    QString reason;
    delete m_document;
    m_document = readDocument(&state, &reason);
    if (state == UNREADABLE) {
        // Maybe a sound index this account may not read: it is not replaced.
        return failChange(tr("The backup index '%0' cannot be read (%1); make it readable, or move it away so that "
                             "the next backup starts a new one.")
                              .arg(path, reason));
    }
    if (state == BROKEN || state == NOT_A_FILE) return replaceRefused(reason, state);
    if (m_archiveReader) {
        // Archives that no record names: another account's, left unlisted when the
        // index was replaced, or those of a backup folder without an index.
        int taken = 0;
        int unlisted = 0;
        takeBackArchives(&taken, &unlisted, false);
        if (taken > 0)
            CV_LOG(LEVEL_WARNING,
                   QStringLiteral("%1 archives of the backup folder that '%0' did not list were taken back into it; %2 "
                                  "stay unlisted.")
                       .arg(path)
                       .arg(taken)
                       .arg(unlisted));
    }
    return true;
}

bool CBackupConfigSerializer::replaceRefused(QString const& reason, ELoadState state) {
    const QString path = CIOUtils::Path::defaultBackupIndexFilePath();
    if (!m_archiveReader) {
        return failChange(tr("The backup index '%0' cannot be read (%1); it is left as it is until a backup takes the "
                             "archives of the backup folder back into a new one.")
                              .arg(path, reason));
    }
    // Taken back before the file is touched: a kill meanwhile leaves it as it was.
    int taken = 0;
    int unlisted = 0;
    takeBackArchives(&taken, &unlisted, true);
    const QString aside = keepAside(state);
    if (aside.isEmpty()) {
        return failChange(
            tr("The backup index '%0' cannot be read (%1) and cannot be moved aside; it is left as it is.")
                .arg(path, reason));
    }
    CV_LOG(LEVEL_WARNING,
           QStringLiteral("The backup index '%0' cannot be read (%1); it is kept as '%2' and a new one is started "
                          "with the archives of the backup folder: %3 taken back, %4 left unlisted.")
               .arg(path, reason, aside)
               .arg(taken)
               .arg(unlisted));
    return true;
}

void CBackupConfigSerializer::takeBackArchives(int* taken, int* unlisted, bool report) {
    *taken = 0;
    *unlisted = 0;
    // What a record already names is never read: a change reads only what is new to it.
    QSet<QString> recorded;
    const QDomNodeList files = m_document->elementsByTagName(QStringLiteral("file"));
    for (int i = 0; i < files.size(); ++i) recorded.insert(files.at(i).toElement().attribute(QStringLiteral("name")));
    // "<mapping guid>_<yyyyMMddHHmmss>.bak", as the archives are named.
    static const QRegularExpression archiveName(QStringLiteral(
        "^([0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12})_([0-9]{14})\\.bak$"));
    struct Archive {
        QString name;
        QUuid mappingGuid;
        QDateTime date;
    };
    QList<Archive> archives;
    const QStringList names = QDir(CIOUtils::Path::defaultBackupDirectory())
                                  .entryList(QStringList{QStringLiteral("*.bak")}, QDir::Files | QDir::NoSymLinks);
    for (QString const& name : names) {
        if (recorded.contains(name)) continue;
        const QRegularExpressionMatch match = archiveName.match(name);
        const QDateTime date =
            match.hasMatch() ? QDateTime::fromString(match.captured(2), QStringLiteral("yyyyMMddHHmmss")) : QDateTime();
        if (!date.isValid()) {
            // Only a replaced index says so; any other change passes it by unread.
            if (report)
                CV_LOG(LEVEL_WARNING,
                       QStringLiteral("'%0' in the backup folder is not named as a backup archive; it is left "
                                      "unlisted.")
                           .arg(name));
            ++*unlisted;
            continue;
        }
        archives.append(Archive{name, QUuid(match.captured(1)), date});
    }
    // Oldest first, as records are appended.
    std::sort(archives.begin(), archives.end(),
              [](Archive const& a, Archive const& b) { return a.date != b.date ? a.date < b.date : a.name < b.name; });
    for (Archive const& archive : qAsConst(archives)) {
        const QString path = archivePath(archive.name);
        AddonBackupInfo info;
        info.mappingGuid = archive.mappingGuid;
        info.date = archive.date;
        QString why;
        bool read = m_archiveReader(path, archive.mappingGuid, &info, &why);
        if (read && info.addonGuid.isNull()) {
            read = false;
            why = QStringLiteral("it names no add-on");
        }
        // Fingerprinted as the backup that wrote it did.
        if (read && (info.hash = CIOUtils::hashFile(path)).isEmpty()) {
            read = false;
            why = QStringLiteral("it cannot be fingerprinted");
        }
        if (!read) {
            CLogger::Log(report ? LEVEL_WARNING : LEVEL_TRACE, QStringLiteral("takeBackArchives"), CV_SOURCE_FILE,
                         __LINE__,
                         QStringLiteral("The backup '%0' cannot be read (%1); it stays in the backup folder, unlisted.")
                             .arg(path, why));
            ++*unlisted;
            continue;
        }
        appendRecord(&info, archive.name);
        ++*taken;
    }
}

QString CBackupConfigSerializer::keepAside(ELoadState state) {
    const QString path = CIOUtils::Path::defaultBackupIndexFilePath();
    // A second name only for a regular file: a folder cannot have one, and the save
    // would write through a link into what it points to.
    const bool secondName = state == BROKEN && !QFileInfo(path).isSymLink();
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
    for (int n = 1; n < 100; ++n) {
        const QString aside = path + QLatin1Char('.') + stamp + (n > 1 ? QStringLiteral("-%1").arg(n) : QString()) +
                              QStringLiteral(".broken");
        if (QFileInfo::exists(aside) || QFileInfo(aside).isSymLink()) continue;
        // A second name keeps the file where it is until the new index replaces it: a
        // save that fails, or a kill, leaves it to be taken back again.
        if (secondName) {
            if (::link(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) == 0) return aside;
            if (errno == EEXIST) continue;
        }
        // rename(2) moves the entry itself: a folder with what it holds, a FIFO unopened,
        // a link as a link.
        if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) == 0) return aside;
        break;
    }
    return QString();
}

void CBackupConfigSerializer::removeRecords(QString const& name) {
    const QDomElement root = m_document->elementsByTagName(QStringLiteral("backupfiles")).item(0).toElement();
    for (QDomElement addon = root.firstChildElement(); !addon.isNull(); addon = addon.nextSiblingElement()) {
        for (QDomElement file = addon.firstChildElement(); !file.isNull();) {
            const QDomElement next = file.nextSiblingElement();
            if (file.attribute(QStringLiteral("name")) == name) addon.removeChild(file);
            file = next;
        }
    }
}

QString CBackupConfigSerializer::refusalText() const {
    if (m_refusal.isEmpty()) return QString();
    if (m_refusalState == UNREADABLE)
        return tr("The backup index '%0' was refused (%1); no backups are listed. Make it readable, or move it away "
                  "so that the next backup lists the archives of the backup folder again.")
            .arg(CIOUtils::Path::defaultBackupIndexFilePath(), m_refusal);
    return tr("The backup index '%0' was refused (%1); no backups are listed. The next backup lists the archives of "
              "the backup folder again.")
        .arg(CIOUtils::Path::defaultBackupIndexFilePath(), m_refusal);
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
    // The add-on may well be in a file that was refused: say why nothing is listed.
    if (!m_refusal.isEmpty()) {
        delete key;
        emit taskError(CV_EXCEPTION(0, LEVEL_WARNING, refusalText()));
        return QVariant(0);
    }
    QDomElement* addon = addonChild(key->addonGuid);
    if (!addon) {
        const QString guid = key->addonGuid.toString();
        delete key;
        emit taskError(CV_EXCEPTION(0, LEVEL_WARNING, tr("Addon with guid '%0' not found.").arg(guid)));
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

QHash<QUuid, QList<AddonBackupInfo*>> CBackupConfigSerializer::deserializeAll() {
    QHash<QUuid, QList<AddonBackupInfo*>> backups;
    const QDomElement root = m_document->elementsByTagName(QStringLiteral("backupfiles")).item(0).toElement();
    for (QDomElement addon = root.firstChildElement(); !addon.isNull(); addon = addon.nextSiblingElement()) {
        // Matched as deserialize() matches it, by its text: lower case, no braces, blanks
        // around it ignored. QUuid alone would also take braces, and the two roads to a
        // row's backups would then list different archives.
        const QString text = addon.attribute(QStringLiteral("guid")).toLower().trimmed();
        const QUuid guid(text);
        if (guid.isNull() || CStringUtils::guidToString(guid) != text) continue;
        // As deserialize(): an add-on listed twice counts by its first entry.
        if (backups.contains(guid)) continue;
        QList<AddonBackupInfo*>& listed = backups[guid];
        for (QDomElement file = addon.firstChildElement(); !file.isNull(); file = file.nextSiblingElement()) {
            if (AddonBackupInfo* info = addonInfo(file)) listed.append(info);
        }
    }
    return backups;
}

void CBackupConfigSerializer::setReadHook(std::function<void()> hook) {
    readHook() = std::move(hook);
}

QDomElement CBackupConfigSerializer::appendRecord(AddonBackupInfo* info, QString const& name) {
    QDomElement addon = addonChild(info);
    QDomElement file = m_document->createElement(QStringLiteral("file"));
    file.setAttribute(QStringLiteral("hash"), info->hash);
    file.setAttribute(QStringLiteral("cycle"), QString::number(info->cycle));
    file.setAttribute(QStringLiteral("revision"), QString::number(info->revision));
    file.setAttribute(QStringLiteral("name"), name);
    addon.appendChild(file);
    return file;
}

void CBackupConfigSerializer::serialize(QVariant data) {
    m_saved = false;
    auto* info = data.value<AddonBackupInfo*>();
    if (!info) return;
    CPathLock lock;
    if (!beginChange(lock)) return;

    const QString mappingText = CStringUtils::guidToString(info->mappingGuid);
    const QString name = archiveName(mappingText, info->date);
    // The archive is already under its name: a refused index may just have taken it back.
    removeRecords(name);
    appendRecord(info, name);
    searchForOldBackups(mappingText);
    m_saved = saveXml();
}

bool CBackupConfigSerializer::recordAndName(AddonBackupInfo* info, int seconds,
                                            std::function<EClaim(QString const& path)> const& claim) {
    m_saved = false;
    if (!info) return false;
    CPathLock lock;
    if (!beginChange(lock)) return false;

    const QString mappingText = CStringUtils::guidToString(info->mappingGuid);
    QDateTime date = info->date;
    for (int second = 0; second < seconds; ++second, date = date.addSecs(1)) {
        const QString name = archiveName(mappingText, date);
        const QString path = archivePath(name);
        if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) continue;
        QDomElement record = appendRecord(info, name);
        if (!saveXml(record)) {
            record.parentNode().removeChild(record);
            return false;
        }
        const EClaim claimed = claim(path);
        if (claimed == CLAIMED) {
            info->date = date;
            m_saved = true;
            // Old archives go only once the new one stands in their place.
            searchForOldBackups(mappingText);
            saveXml();
            m_failure.clear();  // the archive is recorded; a failed clean-up is only logged
            return true;
        }
        // Taken after all (by a writer that holds no lock), or no name could be made:
        // the record goes again.
        record.parentNode().removeChild(record);
        saveXml();
        if (claimed == FAILED) return failChange(tr("The archive cannot be given its name '%0'.").arg(path));
    }
    return failChange(tr("No free archive name for '%0' within %1 s.").arg(mappingText).arg(seconds));
}

void CBackupConfigSerializer::searchForOldBackups(QString const& prefix) {
    if (!CProgramConfig::flag(SETTING_REMOVE_OLD_BACKUP)) return;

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

bool CBackupConfigSerializer::dropBrokenEntries(QDomDocument* document, QDomNode const& keep) {
    bool dropped = false;
    const QDomElement root = document->elementsByTagName(QStringLiteral("backupfiles")).item(0).toElement();
    QDomElement addon = root.firstChildElement();
    while (!addon.isNull()) {
        QDomElement next = addon.nextSiblingElement();
        for (QDomNode child = addon.lastChild(); !child.isNull();) {
            QDomNode previous = child.previousSibling();
            if (child != keep && !fileHashValid(child.toElement())) {
                if (child.isElement()) {
                    CV_LOG(LEVEL_WARNING,
                           QStringLiteral("Backup record '%0' dropped: its archive is missing or changed.")
                               .arg(child.toElement().attribute(QStringLiteral("name"))));
                    dropped = true;
                }
                addon.removeChild(child);
            }
            child = previous;
        }
        if (!addon.hasChildNodes()) {
            addon.parentNode().removeChild(addon);
            dropped = true;
        }
        addon = next;
    }
    return dropped;
}

bool CBackupConfigSerializer::saveXml(QDomNode const& keep) {
    dropBrokenEntries(m_document, keep);
    const QString path = CIOUtils::Path::defaultBackupIndexFilePath();
    QString why;
    if (save(path, m_document, &why)) return true;
    m_failure = tr("The backup index '%0' cannot be written (%1).").arg(path, why);
    return false;
}
