#include "dataindex/caddonsearchcache.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <QFile>
#include <QFileInfo>
#include <QRegExp>
#include <string>
#include <vector>

#include "foundation/cioutils.h"

namespace {

enum class EntryType : unsigned char { Unknown, Folder, File, Link, Other };

bool isPlainText(const char* name) {
    for (; *name; ++name)
        if (static_cast<unsigned char>(*name) >= 0x80) return false;
    return true;
}

// A name as text, as Qt's own listings give it.
void appendName(QString* text, const char* name, bool plain) {
    if (plain)
        text->append(QLatin1String(name));
    else
        text->append(QFile::decodeName(name));
}

EntryType typeOfMode(mode_t mode) {
    if (S_ISDIR(mode)) return EntryType::Folder;
    if (S_ISREG(mode)) return EntryType::File;
    if (S_ISLNK(mode)) return EntryType::Link;
    return EntryType::Other;
}

EntryType typeOfDirent(const struct dirent* entry) {
#ifdef DT_UNKNOWN
    switch (entry->d_type) {
        case DT_DIR:
            return EntryType::Folder;
        case DT_REG:
            return EntryType::File;
        case DT_LNK:
            return EntryType::Link;
        case DT_UNKNOWN:
            return EntryType::Unknown;
        default:
            return EntryType::Other;
    }
#else
    Q_UNUSED(entry);
    return EntryType::Unknown;
#endif
}

// A pattern without wildcard characters matches, one character for one, only names of
// its own length; the length test spares the expression for nearly every name.
bool isLiteralPattern(const QString& pattern) {
    for (const QChar c : pattern)
        if (c == QLatin1Char('*') || c == QLatin1Char('?') || c == QLatin1Char('[')) return false;
    return true;
}

}  // namespace

// One depth-first walk of a tree, in the order in which the folders list their entries
// (readdir, with the entry types it gives, so that only links and entries of unknown
// type cost a stat), each folder entered as soon as it is met. It yields two sequences
// at once: the folders (hidden folders neither listed nor entered, links to folders
// listed but not entered) and the regular files (hidden files and links left out,
// hidden folders entered). Each sequence is what Qt's recursive directory walk with
// the matching filters yields, in the same order.
struct CAddonSearchCache::TreeWalk {
    TreeWalk(const QString& root, int* foldersRead) : m_foldersRead(foldersRead) {
        enter(QFile::encodeName(root), root, false);
    }

    // Reads the walk on by one entry; false when the tree is exhausted.
    bool advance();

    QString fileName(size_t i) const { return fileNames.mid(files[i].name, files[i].size); }
    QString filePath(size_t i) const { return fileFolders.at(files[i].folder) + QLatin1Char('/') + fileName(i); }

    struct File {
        int folder;  // index in fileFolders
        int name;    // the name's place in fileNames
        int size;
    };

    QStringList folders;
    QStringList fileFolders;
    std::vector<File> files;
    QString fileNames;  // all file names, one after the other

private:
    struct Entry {
        size_t name;  // offset of the name (NUL-terminated) in Frame::names
        EntryType type;
        bool plain;  // the name is ASCII
    };
    struct Frame {
        QByteArray path;      // native, ending in '/'
        QString text;         // as the walk gives it: no trailing '/' unless the root is "/"
        QString textPrefix;   // text with a trailing '/'
        bool hidden = false;  // this folder or one it lies in, below the root, is hidden
        int fileFolder = -1;  // its index in fileFolders, once it holds a listed file
        std::string names;
        std::vector<Entry> entries;
        size_t next = 0;
    };

    void enter(const QByteArray& path, const QString& text, bool hidden);

    std::vector<Frame> m_stack;
    int* m_foldersRead;
};

void CAddonSearchCache::TreeWalk::enter(const QByteArray& path, const QString& text, bool hidden) {
    Frame frame;
    frame.path = path;
    if (!frame.path.endsWith('/')) frame.path.append('/');
    frame.text = text;
    frame.textPrefix = text.endsWith(QLatin1Char('/')) ? text : text + QLatin1Char('/');
    frame.hidden = hidden;
    // The whole listing is read at once, so that no folder stays open while the walk
    // is below it (a deep tree cannot run out of file handles) or between searches.
    if (DIR* dir = ::opendir(frame.path.constData())) {
        ++*m_foldersRead;
        while (const struct dirent* entry = ::readdir(dir)) {
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
            const bool plain = isPlainText(name);
            // Qt's listings leave out a name that does not come back from text into the
            // same bytes (no path of text can name it), with everything below it.
            if (!plain && QFile::encodeName(QFile::decodeName(name)) != name) continue;
            frame.entries.push_back(Entry{frame.names.size(), typeOfDirent(entry), plain});
            frame.names.append(name);
            frame.names.push_back('\0');
        }
        ::closedir(dir);
    }
    m_stack.push_back(std::move(frame));
}

bool CAddonSearchCache::TreeWalk::advance() {
    while (!m_stack.empty()) {
        Frame& top = m_stack.back();
        if (top.next >= top.entries.size()) {
            m_stack.pop_back();
            continue;
        }
        const Entry entry = top.entries[top.next++];
        const char* name = top.names.data() + entry.name;
        const auto path = [&top, name] { return top.path + name; };
        EntryType type = entry.type;
        bool hidden = name[0] == '.';
#if defined(Q_OS_DARWIN) && defined(UF_HIDDEN)
        // The Finder's hidden flag hides an entry as a leading dot does.
        struct stat linkInfo;
        if (::lstat(path().constData(), &linkInfo) == 0) {
            if (linkInfo.st_flags & UF_HIDDEN) hidden = true;
            if (type == EntryType::Unknown) type = typeOfMode(linkInfo.st_mode);
        }
#endif
        if (type == EntryType::Unknown) {
            // Some file systems do not tell the type in the listing.
            struct stat info;
            type = ::lstat(path().constData(), &info) == 0 ? typeOfMode(info.st_mode) : EntryType::Other;
        }

        switch (type) {
            case EntryType::Folder: {
                const bool subtreeHidden = top.hidden || hidden;
                QString text = top.textPrefix;
                appendName(&text, name, entry.plain);
                if (!subtreeHidden) folders.append(text);
                // Entered at once: its entries come before the rest of this folder's.
                enter(path(), text, subtreeHidden);  // top is no longer valid
                break;
            }
            case EntryType::File:
                if (!hidden) {
                    if (top.fileFolder < 0) {
                        top.fileFolder = fileFolders.size();
                        fileFolders.append(top.text);
                    }
                    const int start = fileNames.size();
                    appendName(&fileNames, name, entry.plain);
                    files.push_back(File{top.fileFolder, start, fileNames.size() - start});
                }
                break;
            case EntryType::Link:
                if (!top.hidden && !hidden) {
                    struct stat info;
                    if (::stat(path().constData(), &info) == 0 && S_ISDIR(info.st_mode)) {
                        QString text = top.textPrefix;
                        appendName(&text, name, entry.plain);
                        folders.append(text);
                    }
                }
                break;
            default:
                break;
        }
        return true;
    }
    return false;
}

bool CAddonSearchCache::pathExists(const QString& path) {
    if (path.isEmpty()) return false;
    // A path of Qt's resource system is Qt's own to answer.
    if (path.startsWith(QLatin1Char(':'))) return QFileInfo::exists(path);
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0;
}

CAddonSearchCache::CAddonSearchCache() = default;
CAddonSearchCache::~CAddonSearchCache() = default;

void CAddonSearchCache::clear() {
    m_subDirectories.clear();
    m_simValues.clear();
    m_walks.clear();
    m_stepExists.clear();
    m_foldersRead = 0;
}

bool CAddonSearchCache::subDirectories(const QString& folder, QStringList* folders) const {
    auto it = m_subDirectories.constFind(folder);
    if (it == m_subDirectories.constEnd()) return false;
    *folders = it.value();
    return true;
}

void CAddonSearchCache::setSubDirectories(const QString& folder, const QStringList& folders) {
    m_subDirectories.insert(folder, folders);
}

bool CAddonSearchCache::simValue(const QString& configFile, QString* value) const {
    auto it = m_simValues.constFind(configFile);
    if (it == m_simValues.constEnd()) return false;
    *value = it.value();
    return true;
}

void CAddonSearchCache::setSimValue(const QString& configFile, const QString& value) {
    m_simValues.insert(configFile, value);
}

CAddonSearchCache::TreeWalk& CAddonSearchCache::walk(const QString& root) {
    std::shared_ptr<TreeWalk>& walk = m_walks[root];
    if (!walk) walk = std::make_shared<TreeWalk>(root, &m_foldersRead);
    return *walk;
}

bool CAddonSearchCache::findFolder(const QString& root, const std::function<bool(const QString&)>& accept,
                                   QString* found) {
    TreeWalk& tree = walk(root);
    for (int i = 0;; ++i) {
        while (i >= tree.folders.size())
            if (!tree.advance()) return false;
        const QString& folder = tree.folders.at(i);
        if (accept(folder)) {
            *found = folder;
            return true;
        }
    }
}

bool CAddonSearchCache::findFile(const QString& root, const QString& pattern, QString* found) {
    QRegExp expression(pattern, Qt::CaseInsensitive, QRegExp::Wildcard);
    if (!expression.isValid()) return false;
    const int literalSize = isLiteralPattern(pattern) ? pattern.size() : -1;
    TreeWalk& tree = walk(root);
    for (size_t i = 0;; ++i) {
        while (i >= tree.files.size())
            if (!tree.advance()) return false;
        if (literalSize >= 0 && tree.files[i].size != literalSize) continue;
        if (expression.exactMatch(tree.fileName(i))) {
            *found = tree.filePath(i);
            return true;
        }
    }
}

bool CAddonSearchCache::existsBelow(const QString& folder, const QString& subPath) {
    const QString path = CIOUtils::Path::appendPath(folder, subPath);
    // The path is clean (no "." or ".." steps), so where its first step below the folder
    // does not exist, neither does the path.
    const int start = folder.size() + 1;
    if (path.size() > start && path.at(start - 1) == QLatin1Char('/') && path.startsWith(folder)) {
        const int slash = path.indexOf(QLatin1Char('/'), start);
        if (slash > start) {
            const QString step = path.left(slash);
            auto it = m_stepExists.constFind(step);
            if (it == m_stepExists.constEnd()) it = m_stepExists.insert(step, pathExists(step));
            if (!it.value()) return false;
        }
    }
    return pathExists(path);
}
