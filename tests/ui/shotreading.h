#pragma once

// Reading build/tools/viewshots' output: where a state's control dump puts a control,
// and how well two colours of its picture stand apart.
//
//   placesInDump     every shown control of a name, in the screen's coordinates
//   placeInPicture   one of them, in the picture's coordinates
//   contrastRatio    the WCAG contrast ratio of two colours
//   runBoundMs       how long one run of viewshots may take

#include <QList>
#include <QRect>
#include <QRgb>
#include <QString>

namespace cvshots {

// Where the dump puts each shown control of that name ("name (Kind): shown ... at
// x,y wxh"), in the dump's order.
QList<QRect> placesInDump(QString const& dump, QString const& name);

// The place of the index-th shown control of that name in the picture's coordinates
// (the dump's are the screen's; the window's place is the picture's origin); an empty
// rectangle when there is none.
QRect placeInPicture(QString const& dump, QString const& name, int index = 0);

// The WCAG 2 contrast ratio of two sRGB colours, from their relative luminances: 1 to 21.
double contrastRatio(QRgb a, QRgb b);

// How long one run of viewshots may take: four fifths of the calling test function's
// own bound (Qt Test's QTEST_FUNCTION_TIMEOUT, which the build sets from the test's
// time limit and grows for a sanitized build; 5 minutes without it), so that a run cut
// short still shows its output before the function's bound ends the test.
int runBoundMs();

}  // namespace cvshots
