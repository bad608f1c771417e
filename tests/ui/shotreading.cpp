/*
 * Turns the text dumps and colours of rendered window states into numbers a test can compare. A
 * pattern pulls rectangles out of the dump's lines, and placeInPicture looks up both the main
 * window and the wanted control that way to shift one by the other. The contrast and time
 * functions stand alone.
 */
#include "shotreading.h"

#include <QRegularExpression>
#include <QtGlobal>
#include <algorithm>
#include <cmath>

namespace cvshots {

QList<QRect> placesInDump(QString const& dump, QString const& name) {
    QList<QRect> places;
    const QRegularExpression line(QStringLiteral("^%1 \\(\\w+\\): shown.* at (-?\\d+),(-?\\d+) (\\d+)x(\\d+)$")
                                      .arg(QRegularExpression::escape(name)),
                                  QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(dump); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        places << QRect(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt());
    }
    return places;
}

QRect placeInPicture(QString const& dump, QString const& name, int index) {
    const QRect window = placesInDump(dump, QStringLiteral("CMainWindow")).value(0);
    // An index past the matches gives a default rectangle, which stays empty when shifted; without
    // a window line nothing is shifted.
    return placesInDump(dump, name).value(index).translated(-window.topLeft());
}

namespace {

double luminance(QRgb rgb) {
    auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
}

}  // namespace

double contrastRatio(QRgb a, QRgb b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

int runBoundMs() {
    bool set = false;
    const int function = qEnvironmentVariableIntValue("QTEST_FUNCTION_TIMEOUT", &set);
    // Dividing first keeps a large bound from overflowing: 300000 becomes 60000, then 240000. An
    // unset, unreadable, zero or negative variable takes the default.
    return (set && function > 0 ? function : 300000) / 5 * 4;
}

}  // namespace cvshots
