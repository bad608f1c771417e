/*
 * Converts between the numeric codes for simulators, platforms, log levels and add-on states and
 * their text. The three simulator functions search one table, kSimulators, so a row added there
 * serves them together; the platform, level and colour functions branch on constants instead. No
 * function keeps state between calls, so they can be called in any order. Unknown input raises no
 * error but yields a fallback, which differs from function to function.
 */
#include "foundation/ctranslator.h"

#include <QCoreApplication>

#include "foundation/clogger.h"

CTranslator::CTranslator(QObject* parent) : QObject(parent) {}
CTranslator::~CTranslator() = default;

namespace {
struct SimulatorRow {
    int bit;
    const char* code;
    const char* name;
};

// Display names are marked for translation in the CTranslator context.
const SimulatorRow kSimulators[] = {
    {SIM_FS9, "FS9", QT_TRANSLATE_NOOP("CTranslator", "Flight Simulator 9")},
    {SIM_FSX, "FSX", QT_TRANSLATE_NOOP("CTranslator", "Flight Simulator X")},
    {SIM_FSXS, "FSXS", QT_TRANSLATE_NOOP("CTranslator", "Flight Simulator X (Steam)")},
    {SIM_P3D, "P3D", QT_TRANSLATE_NOOP("CTranslator", "Prepar3D")},
    {SIM_P32, "P32", QT_TRANSLATE_NOOP("CTranslator", "Prepar3D v2")},
    {SIM_P33, "P33", QT_TRANSLATE_NOOP("CTranslator", "Prepar3D v3")},
    {SIM_P34, "P34", QT_TRANSLATE_NOOP("CTranslator", "Prepar3D v4")},
    {SIM_XP9, "XP9", QT_TRANSLATE_NOOP("CTranslator", "X-Plane 9")},
    {SIM_XP10, "XP10", QT_TRANSLATE_NOOP("CTranslator", "X-Plane 10")},
    {SIM_XP11, "XP11", QT_TRANSLATE_NOOP("CTranslator", "X-Plane 11")},
    {SIM_TOOL, "TOOL", QT_TRANSLATE_NOOP("CTranslator", "Flight Simulator Tool")},
    {SIM_USER, "USER", QT_TRANSLATE_NOOP("CTranslator", "User Defined Folder")},
};

// Compares for equality rather than testing bits, so a combined value such as SIM_FSX | SIM_P3D
// (34) matches no row and gives null, which callers must handle.
const SimulatorRow* findBit(int simulator) {
    for (const SimulatorRow& row : kSimulators)
        if (row.bit == simulator) return &row;
    return nullptr;
}
}  // namespace

int CTranslator::translateSimulator(QString const& code) {
    for (const SimulatorRow& row : kSimulators)
        if (code == QLatin1String(row.code)) return row.bit;
    // Matching is case-sensitive: "FSX" gives 2, while "fsx" or an empty string ends here with
    // 1048576.
    return SIM_USER;
}

QString CTranslator::translateSimulator(int simulator) {
    const SimulatorRow* row = findBit(simulator);
    return QLatin1String(row ? row->code : "USER");
}

QString CTranslator::translateSimulatorFull(int simulator) {
    const SimulatorRow* row = findBit(simulator);
    // The table holds untranslated text, looked up at each call. The context and the fallback
    // literal must match the marked strings exactly, or the translation is not found.
    return QCoreApplication::translate("CTranslator", row ? row->name : "User Defined Folder");
}

int CTranslator::translatePlatform(QString const& text) {
    if (text == QLatin1String("LINUX")) return PLATFORM_LINUX;
    if (text == QLatin1String("MAC")) return PLATFORM_MAC;
    // Unknown text becomes Windows, whereas an unknown number becomes "LINUX" in the reverse
    // function: "BSD" gives 0, but 7 gives "LINUX".
    return PLATFORM_WINDOWS;
}

QString CTranslator::translatePlatform(int platform) {
    switch (platform) {
        case PLATFORM_WINDOWS:
            return QStringLiteral("WINDOWS");
        case PLATFORM_MAC:
            return QStringLiteral("MAC");
        default:
            return QStringLiteral("LINUX");
    }
}

QString CTranslator::translateErrorLevel(int level) {
    switch (level) {
        case LEVEL_TRACE:
            return QStringLiteral("Debug");
        case LEVEL_INFO:
        case LEVEL_NOTICE:
            return QStringLiteral("Information");
        // Needs its own case, since the default would label it "Error".
        case 4:  // a step of the scale without a name
            return QString();
        case LEVEL_MINOR_WARNING:
        case LEVEL_WARNING:
            return QStringLiteral("Warning");
        // Catches every level not listed above, negative ones included.
        default:
            return QStringLiteral("Error");
    }
}

// Each status keeps its hue, dark enough that the badge's white text reads at 4.5:1.
QString CTranslator::translateColor(int status) {
    switch (status) {
        case STATUS_ERROR:
            return QStringLiteral("rgb(211, 55, 50)");
        case STATUS_OUTDATED:
            return QStringLiteral("rgb(162, 100, 14)");
        case STATUS_BACKUP:
            return QStringLiteral("rgb(86, 61, 124);");
        case STATUS_CURRENT:
            return QStringLiteral("rgb(56, 129, 56)");
        case STATUS_UPDATING:
            return QStringLiteral("rgb(30, 123, 151)");
        case STATUS_NOT_UPDATED:
            return QStringLiteral("rgb(114,114,114)");
        // An unlisted status yields a null string, so callers must cope with having no colour.
        default:
            return QString();
    }
}

int CTranslator::pathType(QString const& path, QString const& registryPath) {
    Q_UNUSED(path);
    return registryPath.isEmpty() ? 0 : 1;
}

QString CTranslator::translateAircraftFolder(int simulator) {
    Q_UNUSED(simulator);
    return QString();
}
