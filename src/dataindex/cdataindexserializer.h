#pragma once

#include <QMap>
#include <QString>
#include <QUuid>
#include <QVariant>

#include "dataindex/cserializerbase.h"
#include "dataindex/indexinfo.h"
#include "dataindex/serializertypes.h"
#include "foundation/cxmlreader.h"

// Reader of the two add-on catalogues, "data.index" (the server's supported add-ons;
// its root has a non-empty "cycle") and "mapping.index" (the user's installed
// add-ons; no "cycle"), and writer of "mapping.index".
//
// Folder texts read here hold every separator doubled ("/" becomes "//"); the
// registry's comparisons undo that, and the writer cleans folders before storing
// them, so repeated reading and writing does not make them grow.
class CDataIndexSerializer : public CSerializerBase {
    Q_OBJECT
public:
    explicit CDataIndexSerializer(QObject* parent = nullptr);

    // How long a reader or writer of "mapping.index" waits for another one's lock.
    static constexpr int kMappingLockTimeoutMs = 30000;
    ~CDataIndexSerializer() override;

    // Writes the catalogue as a mapping file to path, making its folder when
    // missing; false (and a level-6 log line) when it could not be written, in
    // which case an existing file is left as it was. The write holds the file's
    // lock (CPathLock), as every reader of "mapping.index" does.
    bool writeMapping(QMap<QUuid, IndexInfo*> const& addons, QString const& path);
    // Why the last read refused its file's shape (one of the refusals of
    // CXmlReader::Stream); Ok when it did not.
    CXmlReader::EResult refusal() const { return m_refusal; }
    // Its cause as the end of a sentence about the file; empty when there was none.
    QString refusalCause() const { return m_refusalCause; }

public slots:
    // Payload DataIndexReaderInfo*: writes its catalogue to "mapping.index" in the
    // data folder. Reports nothing (see writeMapping for a checked write).
    void serialize(QVariant data) override;
    // Payload: the path of the file to read, as a QString. Emits addonFound for every
    // add-on with at least one mapping, then taskCompleted; or taskError when the
    // file cannot be opened, is not XML, has a shape CXmlReader::Stream refuses (too
    // deep, too many elements, entities, too many attributes on an element) or more
    // than CXmlReader::kMaxCatalogueBytes bytes.
    // Returns an empty text.
    QVariant deserialize(QVariant data) override;

signals:
    void fileRevisionFound(QString revision);
    // The receiver owns the record and its mappings.
    void addonFound(IndexInfo* addon);

private:
    CXmlReader::EResult m_refusal = CXmlReader::Ok;
    QString m_refusalCause;
};
