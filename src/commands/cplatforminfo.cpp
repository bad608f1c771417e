/*
 * Turns the system's version into one integer, from Qt's version classes on macOS and from the
 * leading digits of the product version text elsewhere.
 */
#include "commands/cplatforminfo.h"

#include <QOperatingSystemVersion>
#include <QRegularExpression>
#include <QSysInfo>

int CPlatformInfo::osVersionNumber() {
#ifdef Q_OS_MACOS
    const QOperatingSystemVersion current = QOperatingSystemVersion::current();
    // 10.15 gives 17; the formula below goes on with 18 for 11 and 21 for 14.
    if (current.majorVersion() == 10) return current.minorVersion() + 2;
    // Qt's scale ends with 10.x; later systems are counted on from there.
    return current.majorVersion() > 10 ? (current.majorVersion() - 11) + 18 : 0;
#else
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("^\\d+")).match(QSysInfo::productVersion());
    return match.hasMatch() ? match.captured(0).toInt() : 0;
#endif
}
