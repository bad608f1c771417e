/*
 * Builds a catalogue of interface languages from the XML files of one folder. getLanguageFiles()
 * lists the folder and passes each file to getLanguageFileInfo(), whose heap-allocated record goes
 * into the one list this object keeps and frees. That list is not cleared between calls, so a
 * folder read twice has its records in it twice.
 */
#include "foundation/clanguageprovider.h"

#include <QDomDocument>
#include <QFile>

#include "foundation/clogger.h"
#include "foundation/cxmlreader.h"

LanguageFileInfo::~LanguageFileInfo() {
    delete filePath;
    delete isoCode;
    delete description;
    delete descriptionNative;
}

CLanguageProvider::CLanguageProvider() : m_languageFiles(new QList<LanguageFileInfo*>()) {}

CLanguageProvider::~CLanguageProvider() {
    // Frees the records in the list; one got by calling getLanguageFileInfo() directly is not in
    // it and stays with its caller.
    qDeleteAll(*m_languageFiles);
    delete m_languageFiles;
}

QList<LanguageFileInfo*>* CLanguageProvider::getLanguageFiles(QDir& folder) {
    if (!folder.exists()) {
        CV_LOG(LEVEL_TRACE, QStringLiteral("No language folder: %0").arg(folder.path()));
        return nullptr;
    }
    folder.setFilter(QDir::Files);
    folder.setNameFilters({QStringLiteral("*.xml")});
    QFileInfoList files = folder.entryInfoList();
    for (int i = 0; i < files.size(); ++i) {
        CV_LOG(LEVEL_TRACE, QStringLiteral("file at: %0: %1").arg(i).arg(files[i].fileName()));
        // A file that vanished after the listing gives null and is skipped.
        if (LanguageFileInfo* info = getLanguageFileInfo(files[i])) m_languageFiles->append(info);
    }
    CV_LOG(LEVEL_TRACE, QStringLiteral("Language files: %0").arg(m_languageFiles->size()));
    return m_languageFiles;
}

LanguageFileInfo* CLanguageProvider::getLanguageFileInfo(QFileInfo& file) {
    if (!QFileInfo::exists(file.filePath())) return nullptr;
    QDomDocument document;
    CXmlReader::parseFile(file.filePath(), &document);
    QString isoCode;
    QString description;
    QString descriptionNative;
    // Passes over nodes such as the XML declaration or comments that stand before the root
    // element.
    for (QDomNode top = document.firstChild(); !top.isNull(); top = top.nextSibling()) {
        if (!top.isElement() || top.nodeName() != QLatin1String("avVurClient")) continue;
        const QDomElement language = top.firstChildElement(QStringLiteral("language"));
        if (!language.isNull()) {
            isoCode = language.attribute(QStringLiteral("isoCode"));
            description = language.attribute(QStringLiteral("description"));
            descriptionNative = language.attribute(QStringLiteral("descriptionNative"));
        }
        break;
    }
    // A file without the expected elements still gets a record: its path is set and the other
    // three texts are empty.
    auto* info = new LanguageFileInfo;
    info->filePath = new QString(file.filePath());
    info->isoCode = new QString(isoCode);
    info->description = new QString(description);
    info->descriptionNative = new QString(descriptionNative);
    return info;
}
