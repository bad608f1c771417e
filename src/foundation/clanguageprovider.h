#pragma once

#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QString>

// One language descriptor file; owns its four texts.
struct LanguageFileInfo {
    QString* filePath = nullptr;
    QString* isoCode = nullptr;
    QString* description = nullptr;
    QString* descriptionNative = nullptr;

    LanguageFileInfo() = default;
    LanguageFileInfo(const LanguageFileInfo&) = delete;
    LanguageFileInfo& operator=(const LanguageFileInfo&) = delete;
    ~LanguageFileInfo();
};

// Catalogue of interface languages, read from "*.xml" descriptor files.
class CLanguageProvider {
public:
    CLanguageProvider();
    CLanguageProvider(const CLanguageProvider&) = delete;
    CLanguageProvider& operator=(const CLanguageProvider&) = delete;
    virtual ~CLanguageProvider();

    // Appends a record for every descriptor in the folder and returns the provider's
    // own list (still owned by the provider); null when the folder does not exist.
    // Sets the folder object to list "*.xml" files only.
    QList<LanguageFileInfo*>* getLanguageFiles(QDir& folder);
    // Reads one descriptor; the caller owns the record. Null for a missing file.
    LanguageFileInfo* getLanguageFileInfo(QFileInfo& file);

private:
    QList<LanguageFileInfo*>* m_languageFiles;
};
