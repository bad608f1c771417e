/*
 * Builds two image file formats byte by byte in memory: an animated grey GIF and an icon file
 * holding several sizes. Both are little-endian, so their fields go through the same two small
 * writers. The GIF is written straight through, frame after frame, with the pixel data packed by a
 * helper that emits valid LZW without compressing. The icon is made in two passes, since its
 * directory, which comes first, needs the length of every picture.
 */
#include "encoders.h"

#include <QBuffer>
#include <QtEndian>

namespace imagegen {

namespace {

// Low byte first; bits above the sixteenth are dropped.
void put16(QByteArray& out, int value) {
    out.append(char(value & 0xff));
    out.append(char((value >> 8) & 0xff));
}

void put32(QByteArray& out, quint32 value) {
    put16(out, int(value & 0xffff));
    put16(out, int(value >> 16));
}

// LZW codes of one frame, packed LSB first. Every index goes out as a literal 9-bit
// code and the table is cleared long before it would need 10 bits, so no decoder ever
// has to guess a code width.
QByteArray lzwLiterals(QByteArray const& indices) {
    // These two follow from the minimum code size of 8 that animatedGif() writes: the literals
    // take 0 to 255, and codes start 9 bits wide.
    const int clear = 256;
    const int end = 257;
    QByteArray bytes;
    quint32 bits = 0;
    int count = 0;
    auto putCode = [&](int code) {
        // New codes go above the bits left over, at most 7, so no more than 16 of the 32 bits are
        // in use. Clear (256) followed by index 5 gives the byte 0x00 with one bit left, then 0x0B
        // with two left.
        bits |= quint32(code) << count;
        count += 9;
        while (count >= 8) {
            bytes.append(char(bits & 0xff));
            bits >>= 8;
            count -= 8;
        }
    };
    int sinceClear = 0;
    putCode(clear);
    for (char index : indices) {
        // A decoder adds an entry for each code after the first, starting at 258. After 250
        // literals the last is 506, below the 512 at which codes would widen to 10 bits.
        if (sinceClear == 250) {
            putCode(clear);
            sinceClear = 0;
        }
        // Without the cast, an index above 127 would turn negative where char is signed and spoil
        // the bits around it.
        putCode(uchar(index));
        ++sinceClear;
    }
    putCode(end);
    // The last code rarely ends on a byte boundary; the rest is padded with zero bits.
    if (count > 0) bytes.append(char(bits & 0xff));
    // Sub-blocks of at most 255 bytes, then the block terminator.
    QByteArray blocks;
    for (int i = 0; i < bytes.size(); i += 255) {
        const QByteArray part = bytes.mid(i, 255);
        blocks.append(char(part.size()));
        blocks.append(part);
    }
    blocks.append(char(0));
    return blocks;
}

}  // namespace

// Each frame must have the size of the first, which sets the canvas and the number of rows and
// bytes read from all of them. delayCs is in hundredths of a second and applies to every frame. An
// empty list gives an empty array.
QByteArray animatedGif(QList<QImage> const& frames, int delayCs) {
    QByteArray out;
    if (frames.isEmpty()) return out;
    const QSize size = frames.first().size();
    out.append("GIF89a");
    put16(out, size.width());
    put16(out, size.height());
    out.append(char(0xf7));  // global table of 256 colours, 8 bits per primary
    out.append(char(0));     // background colour index
    out.append(char(0));     // square pixels
    // Entry i is the grey (i, i, i), so a pixel's grey value serves as its colour index without
    // any lookup.
    for (int i = 0; i < 256; ++i) out.append(QByteArray(3, char(i)));
    // Loop forever.
    out.append("\x21\xff\x0b", 3);
    out.append("NETSCAPE2.0");
    out.append("\x03\x01", 2);
    put16(out, 0);
    out.append(char(0));
    for (QImage const& frame : frames) {
        const QImage grey = frame.convertToFormat(QImage::Format_Grayscale8);
        QByteArray indices;
        indices.reserve(size.width() * size.height());
        for (int y = 0; y < size.height(); ++y) {
            const uchar* line = grey.constScanLine(y);
            // Takes the width only, because QImage pads its scan lines to a multiple of four
            // bytes.
            indices.append(reinterpret_cast<const char*>(line), size.width());
        }
        out.append("\x21\xf9\x04", 3);
        out.append(char(1 << 2));  // disposal: leave the frame in place
        put16(out, delayCs);
        // The transparent index, unused as its flag is not set, and then the end of this block.
        out.append(char(0));
        out.append(char(0));
        out.append(char(0x2c));
        put16(out, 0);
        put16(out, 0);
        put16(out, size.width());
        put16(out, size.height());
        out.append(char(0));  // no local table, not interlaced
        out.append(char(8));  // LZW minimum code size
        out.append(lzwLiterals(indices));
    }
    out.append(char(0x3b));
    return out;
}

// The pictures keep the order of the list, in the directory as in the data. Widths from 256 up are
// stored as PNG, smaller ones as uncompressed 32-bit bitmaps.
QByteArray multiSizeIco(QList<QImage> const& images) {
    QList<QByteArray> payloads;
    for (QImage const& source : images) {
        const QImage image = source.convertToFormat(QImage::Format_ARGB32);
        QByteArray data;
        if (image.width() >= 256) {
            QBuffer buffer(&data);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
        } else {
            const int w = image.width();
            const int h = image.height();
            // Mask rows hold one bit per pixel, rounded up to 4 bytes: 4 for a width of 16, 8 for
            // 48.
            const int maskStride = ((w + 31) / 32) * 4;
            put32(data, 40);  // BITMAPINFOHEADER
            put32(data, quint32(w));
            put32(data, quint32(h * 2));  // colour rows and mask rows
            put16(data, 1);
            put16(data, 32);
            put32(data, 0);
            put32(data, quint32(w * h * 4 + maskStride * h));
            put32(data, 0);
            put32(data, 0);
            put32(data, 0);
            put32(data, 0);
            // Bitmap rows run from bottom to top, with each pixel as blue, green, red, alpha.
            for (int y = h - 1; y >= 0; --y) {
                const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
                for (int x = 0; x < w; ++x) {
                    data.append(char(qBlue(line[x])));
                    data.append(char(qGreen(line[x])));
                    data.append(char(qRed(line[x])));
                    data.append(char(qAlpha(line[x])));
                }
            }
            // The AND mask: transparent where alpha is zero.
            for (int y = h - 1; y >= 0; --y) {
                QByteArray row(maskStride, char(0));
                const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
                for (int x = 0; x < w; ++x)
                    if (qAlpha(line[x]) == 0) row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
                data.append(row);
            }
        }
        payloads << data;
    }
    QByteArray out;
    put16(out, 0);
    put16(out, 1);  // icon
    put16(out, images.size());
    // The data starts after the 6-byte header and 16 bytes per entry, at 54 for three pictures.
    quint32 offset = quint32(6 + 16 * images.size());
    for (int i = 0; i < images.size(); ++i) {
        const int w = images[i].width();
        const int h = images[i].height();
        // One byte cannot hold 256, so the format writes it as 0.
        out.append(char(w >= 256 ? 0 : w));
        out.append(char(h >= 256 ? 0 : h));
        out.append(char(0));  // no palette
        out.append(char(0));
        put16(out, 1);   // planes
        put16(out, 32);  // bits per pixel
        put32(out, quint32(payloads[i].size()));
        put32(out, offset);
        offset += quint32(payloads[i].size());
    }
    for (QByteArray const& data : payloads) out.append(data);
    return out;
}

}  // namespace imagegen
