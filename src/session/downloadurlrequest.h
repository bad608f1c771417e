#pragma once

#include <QString>

// The body of a download-address request; filled by the update command.
struct DownloadUrlRequest {
    QString filename;     // the package file name of the add-on (its master file)
    QString internal_id;  // the add-on's internal id in the data index
};
