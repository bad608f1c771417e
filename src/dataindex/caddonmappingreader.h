#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QUuid>

#include "dataindex/indexinfo.h"

class CNetworkError;

// Reads "mapping.index" in a worker thread into a catalogue of its own, which the
// data index takes over on the GUI thread (takeAddons()).
class CAddonMappingReader : public QObject {
    Q_OBJECT
public:
    CAddonMappingReader(QObject* parent, QString const& filename);
    ~CAddonMappingReader() override;

    void parseIndex(QString const& path);
    void setFilename(QString const& filename);

    // Whether the file existed, so that the installed catalogue is to be replaced by
    // what was read (empty when it could not be parsed).
    bool fileFound() const { return m_fileFound; }
    // The records read; the caller owns them. Call after completed().
    QMap<QUuid, IndexInfo*> takeAddons();

signals:
    void completed(bool succeed);
    void networkError(QString url, CNetworkError& error);

public slots:
    void beginRead();

private:
    QString m_filename;
    bool m_fileFound = false;
    QMap<QUuid, IndexInfo*> m_addons;
};
