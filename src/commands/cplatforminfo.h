#pragma once

#include <QObject>

// The operating system's version number for the download statistics. Static only.
class CPlatformInfo : public QObject {
    Q_OBJECT
public:
    // On macOS the number of the macOS version in Qt's old MacVersion scale (10.x gives
    // x + 2); elsewhere the leading number of the product version (0 when there is none).
    static int osVersionNumber();

private:
    CPlatformInfo() = default;
};
