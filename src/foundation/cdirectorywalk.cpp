#include "foundation/cdirectorywalk.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <QFile>
#include <QFileInfo>
#include <QRegExp>
#include <QStringList>
#include <string>
#include <vector>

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

// The walk itself, in the order in which the folders list their entries (readdir,
// with the entry types it gives, so that only links and entries of unknown type cost
// a stat), each folder entered as soon as it is met. It yields the two sequences at
// once: the folders (hidden folders neither listed nor entered, links to folders
// listed but not entered) and the regular files (hidden files and links left out,
// hidden folders entered).
struct CDirectoryWalk::Tree {
    explicit Tree(const QString& root) { enter(QFile::encodeName(root), root, false); }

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
    int foldersRead = 0;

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
};

void CDirectoryWalk::Tree::enter(const QByteArray& path, const QString& text, bool hidden) {
    Frame frame;
    frame.path = path;
    if (!frame.path.endsWith('/')) frame.path.append('/');
    frame.text = text;
    frame.textPrefix = text.endsWith(QLatin1Char('/')) ? text : text + QLatin1Char('/');
    frame.hidden = hidden;
    // The whole listing is read at once, so that no folder stays open while the walk
    // is below it (a deep tree cannot run out of file handles) or between searches.
    if (DIR* dir = ::opendir(frame.path.constData())) {
        ++foldersRead;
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

bool CDirectoryWalk::Tree::advance() {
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

bool CDirectoryWalk::pathExists(const QString& path) {
    if (path.isEmpty()) return false;
    // A path of Qt's resource system is Qt's own to answer.
    if (path.startsWith(QLatin1Char(':'))) return QFileInfo::exists(path);
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0;
}

CDirectoryWalk::CDirectoryWalk(const QString& root) : m_tree(new Tree(root)) {}
CDirectoryWalk::~CDirectoryWalk() = default;

int CDirectoryWalk::foldersRead() const {
    return m_tree->foldersRead;
}

bool CDirectoryWalk::findFolder(const std::function<bool(const QString&)>& accept, QString* found) {
    Tree& tree = *m_tree;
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

bool CDirectoryWalk::findFile(const QString& pattern, QString* found) {
    QRegExp expression(pattern, Qt::CaseInsensitive, QRegExp::Wildcard);
    if (!expression.isValid()) return false;
    const int literalSize = isLiteralPattern(pattern) ? pattern.size() : -1;
    Tree& tree = *m_tree;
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
