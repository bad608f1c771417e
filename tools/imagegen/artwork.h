#pragma once

// The program's own artwork, drawn with QPainter.

#include <QImage>
#include <QList>
#include <QString>

namespace imagegen {

// A button icon of the toolbar, header, rows and dialogs (16 x 16), by file name
// without ".png"; a null image for an unknown name.
QImage buttonIcon(QString const& name);
QStringList buttonIconNames();

// The 8 x 4 arrows of the scroll bars and combo boxes ("uup", "ddn").
QImage scrollArrow(bool up);

// The 256 x 64 logo, white or black on a transparent ground.
QImage logo(bool white);

// A 12 x 12 task pictogram of the progress ring ("backuping", "restoring",
// "downloading", "decompressing", "copying"), black with an alpha channel; faint: the
// same at half opacity.
QImage taskPictogram(QString const& name, bool faint);
QStringList taskPictogramNames();

// The frames of the 24 x 24 busy animation, greys on white.
QList<QImage> waitingFrames();

// The theme's background: a night sky over a dusk horizon.
QImage background();

}  // namespace imagegen
