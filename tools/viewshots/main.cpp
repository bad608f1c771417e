// viewshots: the main window in named states, each as a PNG and a text dump of its
// controls (shown, checked, enabled, text) by object name.
//
//   viewshots --list            the states, one per line: name and description
//   viewshots --all DIR         every state into DIR (DIR/<name>.png, DIR/<name>.txt)
//   viewshots DIR NAME...       the named states into DIR
//
// Each state runs in a child process of its own: a fresh temporary home, the
// offscreen platform, the fixed font and the model started passively. Exit code 0
// when every state was written, 1 when one failed, 2 on wrong usage.

#include <qpa/qwindowsysteminterface.h>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <memory>

#include "ccontroldump.h"
#include "foundation/cioutils.h"
#include "model/cmainwindowmodel.h"
#include "ui/window/cguisetup.h"
#include "ui/window/cmainwindow.h"
#include "viewshots.h"

namespace viewshots {
extern bool duplicateNames;
}

namespace {

const char* kChildFlag = "--run-state";

int usage() {
    std::fprintf(stderr,
                 "usage: viewshots --list\n"
                 "       viewshots --all DIR\n"
                 "       viewshots DIR NAME...\n");
    return 2;
}

viewshots::State const* findState(QString const& name) {
    for (viewshots::State const& state : viewshots::all())
        if (state.name == name) return &state;
    return nullptr;
}

// The offscreen platform's one screen is 800 x 600, smaller than the window: menus and
// lists that open near its bottom would be pushed up to fit. The screen is made large
// enough for the window and what opens under its controls, as on a desktop.
void enlargeScreen() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect desktop(0, 0, 1920, 1200);
    QWindowSystemInterface::handleScreenGeometryChange(screen, desktop, desktop);
    QWindowSystemInterface::flushWindowSystemEvents();
}

// The picture of the window with the state's own widgets drawn over it at their place.
// A menu that opens past the window's edge is drawn whole: the picture then grows
// beyond the window, transparent where neither is.
QImage picture(CMainWindow& window, QList<QWidget*> const& overlays) {
    const QImage shot = window.grab().toImage();
    const QPoint origin = window.mapToGlobal(QPoint(0, 0));
    QRect canvas(QPoint(0, 0), shot.size());
    for (QWidget* widget : overlays)
        if (widget && widget->isVisible()) canvas |= QRect(widget->mapToGlobal(QPoint(0, 0)) - origin, widget->size());
    QImage image(canvas.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.translate(-canvas.topLeft());
    painter.drawImage(0, 0, shot);
    for (QWidget* widget : overlays) {
        if (!widget || !widget->isVisible()) continue;
        painter.drawPixmap(widget->mapToGlobal(QPoint(0, 0)) - origin, widget->grab());
    }
    painter.end();
    return image;
}

bool ownedBy(QObject const* object, QObject const* owner) {
    for (QObject const* up = object; up; up = up->parent())
        if (up == owner) return true;
    return false;
}

// In the child: one state into the folder.
int runState(int argc, char* argv[], QString const& name, QString const& folder) {
    QTemporaryDir home;
    if (!home.isValid()) return 1;
    // The program's data folder lives in the home: never the user's own.
    const QString tmp = home.path() + QStringLiteral("/tmp");
    const QString runtime = home.path() + QStringLiteral("/runtime");
    QDir().mkpath(tmp);
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("TMPDIR", QFile::encodeName(tmp));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/.config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + QStringLiteral("/.local/share")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.path() + QStringLiteral("/.cache")));
    QCoreApplication::setAttribute(Qt::AA_Use96Dpi, true);
    CGuiSetup::beforeApplication();
    QApplication app(argc, argv);
    CGuiSetup::afterApplication();
    CGuiSetup::useFixedFont();
    enlargeScreen();

    viewshots::State const* state = findState(name);
    if (!state) {
        std::fprintf(stderr, "viewshots: no state %s\n", qPrintable(name));
        return 1;
    }
    viewshots::Context context;
    context.home = home.path();
    context.dataFolder = CIOUtils::Path::defaultDataPath();
    // Nothing reaches out: any request the window's objects make fails on this machine.
    context.setSetting(SETTING_SERVER_ADDRESS, QStringLiteral("http://127.0.0.1:9"));
    if (state->prepare) state->prepare(context);

    CMainWindowModel::setPassiveStart(true);
    int result = 0;
    {
        CMainWindow window(nullptr);
        window.resize(960, 700);
        window.move(0, 0);
        window.show();
        viewshots::Context::settle(100);
        if (state->apply) state->apply(window, context);
        viewshots::Context::settle(state->settleMs);

        const QString base = QDir(folder).filePath(name);
        if (!picture(window, context.overlays).save(base + QStringLiteral(".png"), "PNG")) {
            std::fprintf(stderr, "viewshots: cannot write %s.png\n", qPrintable(base));
            result = 1;
        }
        QString dump = CControlDump::text(&window);
        // Menus and lists of the window's own controls are in its dump already.
        for (QWidget* widget : qAsConst(context.overlays))
            if (widget && !ownedBy(widget, &window)) dump += CControlDump::text(widget);
        QFile text(base + QStringLiteral(".txt"));
        if (!text.open(QIODevice::WriteOnly | QIODevice::Text) || text.write(dump.toUtf8()) < 0) {
            std::fprintf(stderr, "viewshots: cannot write %s.txt\n", qPrintable(base));
            result = 1;
        }
        // Popups and dialogs a state left open go before the window.
        for (QWidget* widget : qAsConst(context.overlays))
            if (widget) widget->close();
        viewshots::Context::settle(50);
    }
    return result;
}

// In the parent: every named state in a child process, a few at a time.
int runChildren(QString const& program, QStringList const& names, QString const& folder) {
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "viewshots: cannot make %s\n", qPrintable(folder));
        return 1;
    }
    const int parallel = qMax(1, qMin(4, QThread::idealThreadCount()));
    QStringList waiting = names;
    QList<QPair<QString, QProcess*>> running;
    QStringList failed;
    while (!waiting.isEmpty() || !running.isEmpty()) {
        while (!waiting.isEmpty() && running.size() < parallel) {
            const QString name = waiting.takeFirst();
            auto* child = new QProcess;
            child->setProcessChannelMode(QProcess::ForwardedChannels);
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
                env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            child->setProcessEnvironment(env);
            child->start(program, {QLatin1String(kChildFlag), name, folder});
            running.append({name, child});
        }
        QPair<QString, QProcess*> first = running.takeFirst();
        const bool finished = first.second->waitForFinished(120000);
        if (!finished || first.second->exitStatus() != QProcess::NormalExit || first.second->exitCode() != 0) {
            if (!finished) first.second->kill();
            failed << first.first;
        }
        delete first.second;
    }
    if (!failed.isEmpty()) {
        std::fprintf(stderr, "viewshots: failed: %s\n", qPrintable(failed.join(QStringLiteral(", "))));
        return 1;
    }
    std::printf("Wrote %d states to %s (a PNG and a control dump each).\n", int(names.size()),
                qPrintable(QDir(folder).absolutePath()));
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    QStringList args;
    for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    if (viewshots::duplicateNames) return 1;

    if (args.size() == 3 && args[0] == QLatin1String(kChildFlag)) return runState(argc, argv, args[1], args[2]);

    if (args == QStringList{QStringLiteral("--list")}) {
        for (viewshots::State const& state : viewshots::all())
            std::printf("%-28s %s\n", qPrintable(state.name), qPrintable(state.description));
        return 0;
    }
    QStringList names;
    QString folder;
    if (args.size() == 2 && args[0] == QLatin1String("--all")) {
        folder = args[1];
        for (viewshots::State const& state : viewshots::all()) names << state.name;
    } else if (args.size() >= 2 && !args[0].startsWith(QLatin1Char('-'))) {
        folder = args[0];
        names = args.mid(1);
        for (QString const& name : names)
            if (!findState(name)) {
                std::fprintf(stderr, "viewshots: no state %s (see --list)\n", qPrintable(name));
                return 2;
            }
    } else {
        return usage();
    }
    QCoreApplication app(argc, argv);
    return runChildren(QCoreApplication::applicationFilePath(), names, folder);
}
