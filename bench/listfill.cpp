// listfill-bench: the measuring program of bench/listfill.sh.
//
//   listfill-bench world N DIR   writes a world of N mapped add-ons into DIR, made from
//                                the demo world: its catalogue grown to N add-ons
//                                (copies of the demo add-ons under new GUIDs and
//                                names), one mapping of each in "mapping.index", a
//                                backup of every 20th mapping, and the catalogue also
//                                in the data folder, so that a start reads it locally.
//   listfill-bench run DIR       serves DIR/files with the stand-in server (in this
//                                process), logs the demo user in through a stored
//                                session and opens the real main window offscreen
//                                with HOME=DIR/home. Prints one line:
//                                "rows=N ms=T cpu_ms=C peak_kib=P builds=B" where T is
//                                the time from the window's construction until it is
//                                filled (the waiting overlay hidden, every row visible,
//                                one grab() of the window done), C the processor time
//                                of the process in that span (all threads), P the
//                                process's peak resident memory and B the number of
//                                times the list was built (rows polished / N).
//                                Then, in the same window, three actions, each timed
//                                from the action to the next drawn window: a filter
//                                that keeps one row ("narrow_ms"), the filter cleared
//                                so that every row comes back ("widen_ms"), and a
//                                click on Refresh until the new rows are shown and
//                                the waiting overlay is gone ("refresh_ms"), with the
//                                peak resident memory after it ("refresh_peak_kib")
//                                and how long the waiting overlay was gone while the
//                                new rows were not all shown yet ("overlay_early_ms",
//                                0 when it stayed until then).
//
// Exit code 0 when filled, 1 when not filled within CV_BENCH_TIMEOUT_S (default 600)
// seconds or on a failure, 2 on wrong usage.

#include <sys/resource.h>

#include <cstdlib>  // defines __GLIBC__ where it applies
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QSettings>
#include <QTimer>
#include <QToolButton>
#include <QUuid>
#include <QXmlStreamWriter>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <utility>

#include "dataindex/cdataindex.h"
#include "demoworld.h"
#include "foundation/callocatortuning.h"
#include "foundation/cioutils.h"
#include "foundation/cprogramconfig.h"
#include "foundation/cstringutils.h"
#include "standinserver.h"
#include "ui/list/caddonlistitem.h"
#include "ui/list/cnormalview.h"
#include "ui/window/cguisetup.h"
#include "ui/window/cmainwindow.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: listfill-bench world N DIR\n       listfill-bench run DIR\n");
    return 2;
}

bool writeFile(QString const& path, QByteArray const& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The environment of a run in the world: its home, with private temporary folders.
void useHome(QString const& home) {
    const QString tmp = home + QStringLiteral("/tmp");
    const QString runtime = home + QStringLiteral("/runtime");
    QDir().mkpath(tmp);
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("HOME", QFile::encodeName(home));
    qputenv("TMPDIR", QFile::encodeName(tmp));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + QStringLiteral("/.config")));
}

// ---------------------------------------------------------------- the world

struct Template {
    QDomElement addon;
    QString simulator;  // of its first mapping
    QString folder;     // that mapping's folder below the simulator root, with '/'
    int revision = 0;
};

int writeWorld(int rows, QString const& dir) {
    int argc = 1;
    char name[] = "listfill-bench";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    standin::DemoWorld world;
    std::string error;
    // The address is the run's; the run rewrites it.
    if (!standin::writeDemoWorld(dir.toStdString(), "http://127.0.0.1:9", &world, &error)) {
        std::fprintf(stderr, "demo world: %s\n", error.c_str());
        return 1;
    }
    const QString files = QString::fromStdString(world.filesDir);
    const QString data = QString::fromStdString(world.dataFolder);
    const QString sims = QString::fromStdString(world.simsDir);

    // The catalogue: the demo add-ons are the templates of N copies.
    QFile indexFile(files + QStringLiteral("/data.index"));
    QDomDocument index;
    if (!indexFile.open(QIODevice::ReadOnly) || !index.setContent(&indexFile)) {
        std::fprintf(stderr, "cannot read the demo catalogue\n");
        return 1;
    }
    indexFile.close();
    QDomElement root = index.documentElement();
    QList<Template> templates;
    for (QDomElement addon = root.firstChildElement(QStringLiteral("addon")); !addon.isNull();
         addon = addon.nextSiblingElement(QStringLiteral("addon"))) {
        Template t;
        t.addon = addon;
        const QDomElement mapping = addon.firstChildElement(QStringLiteral("mapping"));
        t.simulator = mapping.attribute(QStringLiteral("simulator"));
        t.folder = mapping.firstChildElement(QStringLiteral("directory")).attribute(QStringLiteral("path"));
        t.folder.remove(QStringLiteral("[SIMROOT]"));
        t.folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
        t.revision = addon.attribute(QStringLiteral("revision")).toInt();
        templates << t;
    }
    for (Template const& t : templates) root.removeChild(t.addon);
    if (templates.isEmpty()) return 1;

    QByteArray mappingXml;
    QXmlStreamWriter mappings(&mappingXml);
    mappings.setAutoFormatting(true);
    mappings.writeStartDocument();
    mappings.writeStartElement(QStringLiteral("addonIndexes"));
    QByteArray backupXml;
    QXmlStreamWriter backups(&backupXml);
    backups.setAutoFormatting(true);
    backups.writeStartDocument();
    backups.writeStartElement(QStringLiteral("backupfiles"));
    const QString backupFolder = data + QStringLiteral("/backup");
    QDir().mkpath(backupFolder);
    const QDateTime backupDate(QDate(2017, 11, 30), QTime(12, 0));

    for (int i = 0; i < rows; ++i) {
        Template const& t = templates.at(i % templates.size());
        const QUuid addonGuid = QUuid::createUuid();
        const QUuid mappingGuid = QUuid::createUuid();
        const QString addonName = QStringLiteral("%1 %2").arg(t.addon.attribute(QStringLiteral("name"))).arg(i + 1);
        QDomElement addon = t.addon.cloneNode(true).toElement();
        addon.setAttribute(QStringLiteral("guid"), addonGuid.toString());
        addon.setAttribute(QStringLiteral("name"), addonName);
        root.appendChild(addon);

        // A third current, the rest outdated; every other one mapped by hand.
        const bool current = i % 3 == 0;
        const QString simRoot = sims + QLatin1Char('/') +
                                (t.simulator == QLatin1String("FSX")   ? QStringLiteral("FSX")
                                 : t.simulator == QLatin1String("P34") ? QStringLiteral("P3D v4")
                                                                       : QStringLiteral("X-Plane 11"));
        mappings.writeStartElement(QStringLiteral("addon"));
        mappings.writeAttribute(QStringLiteral("name"), addonName);
        mappings.writeAttribute(QStringLiteral("guid"), CStringUtils::guidToString(addonGuid));
        mappings.writeStartElement(QStringLiteral("mapping"));
        mappings.writeAttribute(QStringLiteral("platform"), QStringLiteral("MAC"));
        mappings.writeAttribute(QStringLiteral("simulator"), t.simulator);
        mappings.writeAttribute(QStringLiteral("cycle"), QString::number(current ? world.cycle : 1709));
        mappings.writeAttribute(QStringLiteral("revision"), QString::number(current ? t.revision : 1));
        mappings.writeAttribute(QStringLiteral("mappingGuid"), CStringUtils::guidToString(mappingGuid));
        mappings.writeAttribute(QStringLiteral("specified"), i % 2 ? QStringLiteral("manual") : QStringLiteral("auto"));
        mappings.writeStartElement(QStringLiteral("directory"));
        mappings.writeAttribute(QStringLiteral("path"), simRoot + t.folder + QStringLiteral("/%1").arg(i + 1));
        mappings.writeEndElement();
        mappings.writeEndElement();
        mappings.writeEndElement();

        if (i % 20 == 0) {
            const QString archive = QStringLiteral("%1_%2.bak")
                                        .arg(CStringUtils::guidToString(mappingGuid),
                                             backupDate.toString(QStringLiteral("yyyyMMddHHmmss")));
            QByteArray bytes;
            for (int k = 0; bytes.size() < 4096; ++k) bytes += QByteArray::number((k * 7919 + i) % 10007) + ' ';
            if (!writeFile(backupFolder + QLatin1Char('/') + archive, bytes)) return 1;
            backups.writeStartElement(QStringLiteral("addon"));
            backups.writeAttribute(QStringLiteral("guid"), CStringUtils::guidToString(addonGuid));
            backups.writeAttribute(QStringLiteral("mappingGuid"), CStringUtils::guidToString(mappingGuid));
            backups.writeStartElement(QStringLiteral("file"));
            backups.writeAttribute(QStringLiteral("hash"),
                                   CIOUtils::hashFile(backupFolder + QLatin1Char('/') + archive));
            backups.writeAttribute(QStringLiteral("cycle"), QStringLiteral("1709"));
            backups.writeAttribute(QStringLiteral("revision"), QStringLiteral("1"));
            backups.writeAttribute(QStringLiteral("name"), archive);
            backups.writeEndElement();
            backups.writeEndElement();
        }
    }
    mappings.writeEndElement();
    mappings.writeEndDocument();
    backups.writeEndElement();
    backups.writeEndDocument();

    const QByteArray catalogue = index.toByteArray(1);
    // The served catalogue is also the local one: a start downloads nothing.
    if (!writeFile(files + QStringLiteral("/data.index"), catalogue) ||
        !writeFile(data + QStringLiteral("/data.index"), catalogue) ||
        !writeFile(data + QStringLiteral("/mapping.index"), mappingXml) ||
        !writeFile(backupFolder + QStringLiteral("/backup.index"), backupXml)) {
        std::fprintf(stderr, "cannot write the world\n");
        return 1;
    }

    QJsonObject about;
    about.insert(QStringLiteral("rows"), rows);
    about.insert(QStringLiteral("dataIndexId"), QString::fromStdString(world.dataIndexId));
    about.insert(QStringLiteral("dataIndexVersion"), QString::fromStdString(world.dataIndexVersion));
    about.insert(QStringLiteral("cycle"), world.cycle);
    about.insert(QStringLiteral("user"), QString::fromStdString(world.userName));
    about.insert(QStringLiteral("password"), QString::fromStdString(world.password));
    about.insert(QStringLiteral("userId"), world.userId);
    if (!writeFile(dir + QStringLiteral("/bench.json"), QJsonDocument(about).toJson())) return 1;
    return 0;
}

// ---------------------------------------------------------------- a start

long peakKib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;  // KiB on Linux
}

// The heap in use and the heap the allocator holds, in KiB (-1 where unknown): the
// difference is what freed blocks and the allocator's own bookkeeping keep resident.
void heapKib(long* used, long* held) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
    const struct mallinfo2 info = mallinfo2();
    *used = long((info.uordblks + info.hblkhd) / 1024);
    *held = long((info.arena + info.hblkhd) / 1024);
#else
    *used = *held = -1;
#endif
}

// Processor time of the process so far (user and system), in milliseconds.
long long cpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000LL +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

// Counts the rows polished: every row of a list build is shown, and polished once.
class RowPolishCounter : public QObject {
public:
    int rows = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Polish && qobject_cast<CAddonListItem*>(watched)) ++rows;
        return false;
    }
};

// Runs the action, then the event loop until `done` says so; then draws the window.
// The milliseconds from the action to the drawn window; -1 after the timeout.
qint64 timeAction(QWidget& window, std::function<void()> const& action, std::function<bool()> const& done,
                  int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    action();
    qint64 ms = -1;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) {
            poll.stop();
            if (!window.grab().isNull()) ms = clock.elapsed();
            loop.quit();
        } else if (clock.elapsed() > timeoutMs) {
            poll.stop();
            loop.quit();
        }
    });
    poll.start();
    loop.exec();
    return ms;
}

// Adds up how long the watched overlay is gone while `rowsShown` says the rows it
// waits for are not shown yet.
class OverlayWatch : public QObject {
public:
    explicit OverlayWatch(std::function<bool()> rowsShown) : m_rowsShown(std::move(rowsShown)) {}
    bool shown = false;
    qint64 earlyMs() const { return m_earlyMs + (m_goneEarly.isValid() ? m_goneEarly.elapsed() : 0); }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            shown = true;
            if (m_goneEarly.isValid()) m_earlyMs += m_goneEarly.elapsed();
            m_goneEarly.invalidate();
        } else if (event->type() == QEvent::Hide && !m_rowsShown()) {
            m_goneEarly.start();
        }
        return false;
    }

private:
    std::function<bool()> m_rowsShown;
    QElapsedTimer m_goneEarly;
    qint64 m_earlyMs = 0;
};

// Lets the event loop run until the data index rests for a second.
void settle() {
    QElapsedTimer after;
    after.start();
    while (after.elapsed() < 1000) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        if (CDataIndex::instance()->isRunning()) after.restart();
    }
}

int runStart(int argc, char* argv[], QString const& dir) {
    QFile aboutFile(dir + QStringLiteral("/bench.json"));
    if (!aboutFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "no world in %s\n", qPrintable(dir));
        return 1;
    }
    const QJsonObject about = QJsonDocument::fromJson(aboutFile.readAll()).object();
    const int rows = about.value(QStringLiteral("rows")).toInt();
    useHome(dir + QStringLiteral("/home"));

    // As the program's main() starts.
    CAllocatorTuning::apply();
    CGuiSetup::beforeApplication();
    QApplication app(argc, argv);
    CGuiSetup::afterApplication();
    registerFoundationMetaTypes();

    standin::Server server((dir + QStringLiteral("/files")).toStdString());
    if (!server.start()) return 1;
    const std::string user = about.value(QStringLiteral("user")).toString().toStdString();
    server.addUser(user, about.value(QStringLiteral("password")).toString().toStdString(),
                   about.value(QStringLiteral("userId")).toInt(), "Demo", "Pilot");
    const int cycle = about.value(QStringLiteral("cycle")).toInt();
    server.setCycle(cycle, "AIRAC " + std::to_string(cycle), "2017-12-07", "2018-01-03",
                    "cycle-" + std::to_string(cycle));
    server.setDataIndexRecord(about.value(QStringLiteral("dataIndexId")).toString().toStdString(),
                              about.value(QStringLiteral("dataIndexVersion")).toString().toStdString(),
                              server.fileUrl("data.index"));
    {
        // The stored session of a user who logged in before.
        QSettings settings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat);
        settings.setValue(CProgramConfig::key(SETTING_SERVER_ADDRESS), QString::fromStdString(server.baseUrl()));
        settings.setValue(
            CProgramConfig::key(SETTING_TOKEN),
            CStringUtils::encrypt(QString::fromStdString(server.issueToken(user)), CStringUtils::userRecordKey()));
        settings.setValue(CProgramConfig::key(SETTING_USER),
                          CStringUtils::encrypt(QString::number(about.value(QStringLiteral("userId")).toInt()),
                                                CStringUtils::defaultKey()));
    }
    CIOUtils::Path::secureSettingsFile();

    RowPolishCounter polished;
    app.installEventFilter(&polished);
    const int timeoutMs = qEnvironmentVariableIntValue("CV_BENCH_TIMEOUT_S") > 0
                              ? qEnvironmentVariableIntValue("CV_BENCH_TIMEOUT_S") * 1000
                              : 600000;

    QElapsedTimer clock;
    clock.start();
    const long long cpuAtStart = cpuMs();
    qint64 filledMs = -1;
    long long filledCpuMs = -1;
    long heapUsedKib = -1;
    long heapHeldKib = -1;
    long filledPeakKib = -1;
    double builds = 0;
    qint64 narrowMs = -1;
    qint64 widenMs = -1;
    qint64 refreshMs = -1;
    long refreshPeakKib = -1;
    qint64 overlayEarlyMs = -1;
    {
        CMainWindow window(nullptr);
        window.show();
        auto filled = [&window, rows] {
            if (window.waitingWidgetVisible()) return false;
            CNormalView* list = window.normalView();
            if (!list || list->itemCount() != rows) return false;
            for (int i = 0; i < rows; ++i)
                if (!list->itemAt(i)->isVisibleTo(&window)) return false;
            return true;
        };
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, &app, [&] {
            if (filled()) {
                poll.stop();
                const QPixmap picture = window.grab();
                if (!picture.isNull()) {
                    filledMs = clock.elapsed();
                    filledCpuMs = cpuMs() - cpuAtStart;
                    heapKib(&heapUsedKib, &heapHeldKib);
                }
                app.quit();
            } else if (clock.elapsed() > timeoutMs) {
                poll.stop();
                app.quit();
            }
        });
        poll.start();
        app.exec();

        // Whatever the start still does (a second build of the list) counts too.
        if (filledMs >= 0) settle();
        filledPeakKib = peakKib();
        builds = rows > 0 ? double(polished.rows) / rows : 0.0;

        CNormalView* list = window.normalView();
        auto* filter = window.findChild<QLineEdit*>(QStringLiteral("filterEdit"));
        auto* refresh = window.findChild<QToolButton*>(QStringLiteral("refreshButton"));
        auto shownRows = [list] {
            int shown = 0;
            for (int i = 0; i < list->itemCount(); ++i)
                if (!list->itemAt(i)->isHidden()) ++shown;
            return shown;
        };
        // The one name that no other holds: the last one ("... N" is no part of another).
        QString lastName;
        for (int i = 0; filledMs >= 0 && i < list->itemCount(); ++i)
            if (list->itemAt(i)->text().endsWith(QStringLiteral(" %1").arg(rows))) lastName = list->itemAt(i)->text();
        if (filledMs >= 0 && filter && refresh && !lastName.isEmpty()) {
            narrowMs = timeAction(
                window, [&] { filter->setText(lastName); }, [&] { return shownRows() == 1; }, timeoutMs);
            widenMs = timeAction(
                window, [&] { filter->clear(); }, [&] { return shownRows() == rows; }, timeoutMs);

            const int polishedBefore = polished.rows;
            auto newRowsShown = [&] {
                return polished.rows >= polishedBefore + rows && list->itemCount() == rows && shownRows() == rows;
            };
            OverlayWatch overlay(newRowsShown);
            QWidget* waiting = window.findChild<QWidget*>(QStringLiteral("waitingWidget"));
            if (waiting) waiting->installEventFilter(&overlay);
            refreshMs = timeAction(
                window, [&] { refresh->click(); },
                [&] { return overlay.shown && !window.waitingWidgetVisible() && newRowsShown(); }, timeoutMs);
            overlayEarlyMs = overlay.earlyMs();
            if (waiting) waiting->removeEventFilter(&overlay);
            settle();
            refreshPeakKib = peakKib();
        }
    }
    if (filledMs < 0) {
        std::printf("rows=%d not filled within %d s (rows polished: %d) peak_kib=%ld\n", rows, timeoutMs / 1000,
                    polished.rows, peakKib());
        return 1;
    }
    std::printf(
        "rows=%d ms=%lld cpu_ms=%lld peak_kib=%ld builds=%.2f heap_kib=%ld heap_held_kib=%ld narrow_ms=%lld "
        "widen_ms=%lld refresh_ms=%lld refresh_peak_kib=%ld overlay_early_ms=%lld\n",
        rows, static_cast<long long>(filledMs), filledCpuMs, filledPeakKib, builds, heapUsedKib, heapHeldKib,
        static_cast<long long>(narrowMs), static_cast<long long>(widenMs), static_cast<long long>(refreshMs),
        refreshPeakKib, static_cast<long long>(overlayEarlyMs));
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc == 4 && QByteArray(argv[1]) == "world") {
        bool ok = false;
        const int rows = QByteArray(argv[2]).toInt(&ok);
        if (!ok || rows < 1) return usage();
        return writeWorld(rows, QDir(QString::fromLocal8Bit(argv[3])).absolutePath());
    }
    if (argc == 3 && QByteArray(argv[1]) == "run") return runStart(argc, argv, QDir(argv[2]).absolutePath());
    return usage();
}
