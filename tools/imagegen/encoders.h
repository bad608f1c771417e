#pragma once

// Writers for the two formats Qt reads but cannot write the way the window needs
// them: an animated GIF and an ICO holding several sizes.

#include <QByteArray>
#include <QImage>
#include <QList>

namespace imagegen {

// A looping GIF of equally sized frames. Each frame is reduced to 256 grey levels,
// so draw the frames in greys on an opaque background. delayCs: hundredths of a second.
QByteArray animatedGif(QList<QImage> const& frames, int delayCs);

// An ICO with one entry per image: 32-bit bitmaps below 256 pixels, PNG from 256 on.
QByteArray multiSizeIco(QList<QImage> const& images);

}  // namespace imagegen
