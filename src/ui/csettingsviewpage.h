#pragma once

#include <QString>

#include "ui/cpagebase.h"

// The settings form: every setting in titled sections.
//
// Placeholder with the value record the settings view and the window exchange; the
// settings work owns this class and builds the form and its actions here.
class CSettingsViewPage : public CPageBase {
    Q_OBJECT
public:
    // Every setting of the form, one field per key. Two records are equal when all
    // fields but autoStart, updateInterval and proxyPassword are.
    struct SettingSnapshot {
        bool autoBackup = false;
        bool removeOldBackup = false;
        QString backupPath;
        bool autoStart = false;
        bool rememberSorting = false;
        int updateInterval = 0;
        QString serverAddress;
        bool enableProxy = false;
        QString proxyAddress;
        int proxyPort = 0;
        bool proxyUseAuth = false;
        bool useTheme = false;
        QString proxyUsername;
        QString proxyPassword;
        QString proxyDomain;
        int disabledSimulators = 0;
        int chunkSize = 0;
        QString region;

        bool operator==(SettingSnapshot const& other) const;
    };

    explicit CSettingsViewPage(QWidget* parent);
    ~CSettingsViewPage() override;
};
