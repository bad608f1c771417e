// standin-server --root DIR [--port N] [--access-log FILE] [--scenario FILE]
// standin-server --demo DIR [--port N] [--access-log FILE] [--scenario FILE]
// Serves a folder (or writes the demo world into DIR and serves DIR/files) and the
// server API on 127.0.0.1 until it is stopped (SIGINT/SIGTERM). The first line on
// standard output is "listening on http://127.0.0.1:PORT".

#include "demoworld.h"
#include "standinserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>

#include <semaphore.h>
#include <csignal>
#include <cstdio>

namespace {

// Counts requests to quit: onSignal posts it and main sleeps on it once the server is set up. A
// post that comes before the wait stays in the count, so an early signal is not lost.
sem_t g_quit;

// Only posts, because sem_post is one of the few calls allowed in a signal handler; the stop
// itself, which joins a thread, is left to main.
void onSignal(int) {
    sem_post(&g_quit);
}

// Returns the exit code so that callers can write "return usage(...)": 2 for the command line,
// --help included, while later failures exit with 1.
int usage(const char* why) {
    std::fprintf(stderr,
                 "%s\nusage: standin-server --root DIR [--port N] [--access-log FILE] [--scenario FILE]\n"
                 "       standin-server --demo DIR [--port N] [--access-log FILE] [--scenario FILE]\n",
                 why);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    sem_init(&g_quit, 0, 0);
    QCoreApplication app(argc, argv);
    QString root, demo, accessLog, scenario;
    int port = 0;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args.at(i);
        // Moves the loop's own i onto the value: with --root at 1 and its folder at 2, i becomes 2
        // and the loop goes on at 3.
        auto value = [&](QString& out) {
            if (i + 1 >= args.size()) return false;
            out = args.at(++i);
            return true;
        };
        QString v;
        if (a == "--root") {
            if (!value(root)) return usage("--root needs a folder");
        } else if (a == "--demo") {
            if (!value(demo)) return usage("--demo needs a folder");
        } else if (a == "--access-log") {
            if (!value(accessLog)) return usage("--access-log needs a file");
        } else if (a == "--scenario") {
            if (!value(scenario)) return usage("--scenario needs a file");
        } else if (a == "--port") {
            bool ok = false;
            // The comma runs toInt before ok is tested. 0 passes and lets the system choose a free
            // port; 70000 converts but is out of range.
            if (!value(v) || (port = v.toInt(&ok), !ok) || port < 0 || port > 65535)
                return usage("--port needs a number");
        } else if (a == "--help" || a == "-h") {
            return usage("Serves a folder and the server API on 127.0.0.1.");
        } else {
            return usage(qPrintable("unknown argument " + a));
        }
    }
    // Equal means both missing or both given.
    if (root.isEmpty() == demo.isEmpty()) return usage("give either --root or --demo");
    if (!demo.isEmpty()) {
        demo = QDir(demo).absolutePath();
        root = demo + "/files";
    } else {
        root = QDir(root).absolutePath();
        if (!QDir(root).exists()) return usage(qPrintable("no such folder: " + root));
    }

    standin::Server server(root.toStdString());
    // The address is known only once the port is bound; the demo world needs it.
    if (!server.start(port)) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    if (!demo.isEmpty()) {
        standin::DemoWorld world;
        std::string error;
        if (!standin::writeDemoWorld(demo.toStdString(), server.baseUrl(), &world, &error)) {
            std::fprintf(stderr, "demo world: %s\n", error.c_str());
            // Server's destructor still stops and joins the listening thread on this return.
            return 1;
        }
        standin::applyDemoWorld(server, world);
    } else {
        server.addUser("demo", "demo", 1001, "Demo", "Pilot");
    }
    if (!accessLog.isEmpty()) server.setAccessLogFile(QDir::current().absoluteFilePath(accessLog).toStdString());
    if (!scenario.isEmpty()) {
        std::string error;
        // Loaded after the demo world, so a scenario's fault replaces an earlier one for the same
        // target.
        if (!server.loadScenario(scenario.toStdString(), &error)) {
            std::fprintf(stderr, "scenario %s: %s\n", qPrintable(scenario), error.c_str());
            return 1;
        }
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::printf("listening on %s\n", server.baseUrl().c_str());
    // Standard output to a pipe is block-buffered; unflushed, the line would not reach a waiting
    // reader.
    std::fflush(stdout);
    // sem_wait also fails when a signal interrupts it, so it is repeated until a post is taken.
    while (sem_wait(&g_quit) != 0) {
    }
    server.stop();
    return 0;
}
