#pragma once

#include <QString>
#include <QtGlobal>

// One finished package download, uploaded to the server under these field names.
struct DownloadStatistics {
    QString server;  // download region code
    QString url;     // package address
    qint64 start = 0;
    qint64 end = 0;
    qint64 elapsed = 0;
    qint64 size = 0;
    int chunks = 0;
    int chunk_size = 0;
    QString filename;
    int user_id = 0;
    int initialLatency = 0;
    int latency = 0;
    QString operating_system;
    QString client_identifier;
    QString version;
};
