#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include "dataindex/indexinfo.h"
#include "foundation/cxmlreader.h"
#include "foundation/exception.h"

class CDataIndex;
class CNetworkError;

// Obtains "data.index" for one run of the chain (keeps the local file when it is
// current, else downloads it) and parses it into the supported catalogue. Lives on
// the GUI thread.
class CDataIndexReader : public QObject {
    Q_OBJECT
public:
    explicit CDataIndexReader(QObject* parent = nullptr);
    ~CDataIndexReader() override;

    void read(CDataIndex* index);
    // Parses the stored "data.index" into the index's supported catalogue.
    void readStored(CDataIndex* index);
    void parseIndex(QString const& path);
    // This run downloads a new "data.index" (rather than parsing the stored one).
    bool refreshing() const;
    // Why the file failed to parse, when it was refused for its shape (entities
    // declared, too many attributes on an element) or its size, or why the download
    // was refused (its size answer passes the bound of a catalogue); Ok otherwise.
    CXmlReader::EResult refusal() const { return m_refusal; }
    // The refusal's cause as the end of a sentence about the file; empty when none.
    QString refusalCause() const { return m_refusalCause; }
    // "--no-index-update" is among the program's arguments.
    static bool indexUpdateDisabled();

signals:
    // "data.index" has been parsed into the supported catalogue.
    void installed();
    void networkError(QString url, CNetworkError& error);
    // "data.index" could not be opened or parsed.
    void parseFailed(Exception error);

public slots:
    void onIndexFileDownloaded(QString& url, CNetworkError& error);

    // Where a refreshed "data.index" is downloaded before it replaces the old one.
    static QString freshIndexPath();

private:
    void tryInstall();
    // Moves a parsed download onto "data.index"; false (reported) when that fails.
    bool takeFreshIndex(QString const& path);

    CDataIndex* m_index = nullptr;
    QString m_freshPath;  // the download of this run, empty when none
    QList<IndexInfo*> m_parsed;
    CXmlReader::EResult m_refusal = CXmlReader::Ok;
    QString m_refusalCause;
    qint64 m_announcedSize = -1;  // the download's size answer
};
