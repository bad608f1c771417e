/*
 * Defines the numeric codes for simulators, platforms and add-on states, with static functions
 * that turn them into text and, for simulators and platforms, back again. The overloads are told
 * apart by argument type: a string gives a number, a number gives a string.
 */
#pragma once

#include <QObject>
#include <QString>

// ESimulator bits.
enum ESimulator : int {
    // Each value is a distinct power of two, so several fit in one int: SIM_FS9 | SIM_FSXS is 5.
    SIM_FS9 = 1,
    SIM_FSX = 2,
    SIM_FSXS = 4,
    SIM_P3D = 32,
    SIM_P32 = 64,
    SIM_P33 = 128,
    SIM_P34 = 256,
    SIM_XP9 = 1024,
    SIM_XP10 = 2048,
    SIM_XP11 = 4096,
    SIM_TOOL = 32768,
    SIM_USER = 1048576,
};

enum EPlatform : int { PLATFORM_WINDOWS = 0, PLATFORM_MAC = 1, PLATFORM_LINUX = 2 };

enum EAddonStatus : int {
    STATUS_ERROR = 0,
    STATUS_OUTDATED = 1,
    STATUS_BACKUP = 2,
    STATUS_CURRENT = 3,
    STATUS_UPDATING = 4,
    STATUS_NOT_UPDATED = 5,
};

// Code tables: simulators, platforms, levels and colours. Static only.
class CTranslator : public QObject {
    Q_OBJECT
public:
    explicit CTranslator(QObject* parent = nullptr);
    ~CTranslator() override;

    static int translateSimulator(QString const& code);
    static QString translateSimulator(int simulator);
    static QString translateSimulatorFull(int simulator);
    static int translatePlatform(QString const& text);
    static QString translatePlatform(int platform);
    static QString translateErrorLevel(int level);
    static QString translateColor(int status);
    static int pathType(QString const& path, QString const& registryPath);
    static QString translateAircraftFolder(int simulator);
};
