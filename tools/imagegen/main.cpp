// imagegen: draws every image of the window's resources into a folder.
//
//   imagegen DIR    writes DIR/main, DIR/circularprogressbar, DIR/images and DIR/icons
//
// The drawings are committed under src/ui/resources; run this after changing them.

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <cstdio>

#include "artwork.h"
#include "encoders.h"
#include "foundation/cioutils.h"

namespace {

// Creates the missing parent folders first, because QFile::open makes the file but no directories.
// A failure is reported here with the path, so the caller needs only the result.
bool writeBytes(QString const& path, QByteArray const& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

bool writeImage(QString const& path, QImage const& image, const char* format, int quality = -1) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    // A null image counts as a failed write, so a drawing that produced nothing shows up in the
    // exit code. The quality of -1 leaves the choice to Qt's encoder.
    if (image.isNull() || !image.save(path, format, quality)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char* argv[]) {
    // Must run before QGuiApplication is built, since that is when Qt picks its platform plugin.
    // Offscreen lets the tool draw without a display; a value already set wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The program name is args[0], so exactly one argument gives a size of 2.
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: imagegen DIR\n");
        return 2;
    }
    const QString out = QDir(args[1]).absolutePath();
    bool ok = true;
    int count = 0;
    // The image is already written when this runs, so one failure doesn't stop the rest. The count
    // covers attempts, including failed ones.
    auto done = [&](bool written) {
        ok = ok && written;
        ++count;
    };

    for (QString const& name : imagegen::buttonIconNames())
        done(writeImage(out + "/main/" + name + ".png", imagegen::buttonIcon(name), "PNG"));
    done(writeImage(out + "/main/uup.png", imagegen::scrollArrow(true), "PNG"));
    done(writeImage(out + "/main/ddn.png", imagegen::scrollArrow(false), "PNG"));
    done(writeImage(out + "/main/aerovanta-logo-white.png", imagegen::logo(true), "PNG"));
    done(writeImage(out + "/main/aerovanta-logo-black.png", imagegen::logo(false), "PNG"));
    // A delay of 10 hundredths shows each frame for a tenth of a second.
    done(writeBytes(out + "/main/waiting.gif", imagegen::animatedGif(imagegen::waitingFrames(), 10)));
    for (QString const& name : imagegen::taskPictogramNames()) {
        done(writeImage(out + "/circularprogressbar/" + name + ".png", imagegen::taskPictogram(name, false), "PNG"));
        done(writeImage(out + "/circularprogressbar/g_" + name + ".png", imagegen::taskPictogram(name, true), "PNG"));
    }
    done(writeImage(out + "/images/background.jpg", imagegen::background(), "JPEG", 85));
    // The program icon the foundation draws, in the sizes a desktop asks for.
    QList<QImage> sizes;
    for (int size : {16, 32, 48, 256}) sizes << CIOUtils::programIconImage(size);
    done(writeBytes(out + "/icons/AVFMSClient.ico", imagegen::multiSizeIco(sizes)));

    std::printf("%s %d images to %s\n", ok ? "wrote" : "failed writing some of", count, qPrintable(out));
    return ok ? 0 : 1;
}
