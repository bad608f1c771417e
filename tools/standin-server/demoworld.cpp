/*
 * Generates a complete demo setup on disk from two constant tables, one of add-ons and one of
 * their simulator mappings. writeDemoWorld() clears the folder, then writes the simulator folders
 * and zip packages, the catalogue and finally the home folder; the first failure ends the run with
 * a message in error. One DemoWorld is passed along: worldIn() sets its paths and ids,
 * writeAddons() appends the add-ons, and writeHome() needs both. Packages and installed folders
 * both get their content from flavour(), called with the offered or the installed cycle and
 * revision, so they share a layout and differ in data. applyDemoWorld() then registers the
 * matching user, cycle and catalogue record with a server.
 */
#include "demoworld.h"

#include "standinserver.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QString>
#include <QXmlStreamWriter>

namespace standin {

namespace {

// The number is also spelled out in kInternalId and in the masterFile names of kAddons, and the
// dates in applyDemoWorld() belong to it. A new cycle means changing all of them together.
const int kCycle = 1713;
const char* const kDataIndexId = "{4d7be0c2-93a1-4f6e-8b52-0c6a1e9d7f13}";
const char* const kInternalId = "AV-VUR-1713-DEMO";
// Its presence is what allows prepareFolder() to delete sub-folders of a folder that isn't empty.
const char* const kMarker = ".standin-demo";

// Folder name of each simulator root below DIR/sims.
QString simFolder(const std::string& code) {
    // The folder names differ from the codes: P34 lives in "P3D v4". A code other than FSX and P34
    // ends up as X-Plane 11, so a new simulator needs its own line here.
    if (code == "FSX") return "FSX";
    if (code == "P34") return "P3D v4";
    return "X-Plane 11";
}

// Decides between the two layouts used throughout: folder depth, package flavour, aircraft file
// and search rules. FSX and P34 share the other layout.
bool isXPlane(const std::string& code) {
    return code == "XP11";
}

// Everything the generator needs to know about one add-on; the rest is derived.
struct AddonSpec {
    // Stored without braces, the form used for the .index file names and the user's mapping;
    // catalogue() adds the braces for its own attribute.
    const char* guid;
    const char* name;
    const char* masterFile;
    int revision;
    const char* aircraftFolder;  // folder name of the aircraft in every simulator
    const char* simTitle;        // "sim" of Aircraft.cfg (FSX, P3D)
    // A regular expression that has to match the title aircraftCfg() writes, which is simTitle
    // followed by " House Livery". The closing ".*" takes up that suffix: "Northwind
    // 737-[0-9]00.*" matches "Northwind 737-300 House Livery".
    const char* pattern;         // title pattern in the catalogue
    const char* acfName;         // X-Plane aircraft file
    int bigFileBytes;            // an extra binary file in the X-Plane data (0: none)
};

struct MappingSpec {
    // Position in kAddons, counted from 0. Inserting or reordering add-ons there shifts the
    // meaning of these numbers, and writeSearch() also tests for index 1.
    int addon;  // index into kAddons
    const char* simulator;
    bool installed;
    bool mapped;
    // Both are 0 in rows that aren't installed. Comparing them with kCycle and the add-on's
    // revision gives the state of the data: 1709 revision 1 is older than the offer, while 1713
    // revision 2 of the first add-on equals it.
    int cycle, revision;  // installed data
    const char* mappingGuid;
    // Also steers writeSearch(): "aircraft.cfg" leaves out the file rule, and "acf walk" widens
    // the search to the whole X-Plane root.
    const char* howFound;  // how a disk scan finds an installed one
};

const AddonSpec kAddons[] = {
    {"3f2a6c1e-7b4d-4e8a-9c21-5d0e8f7a1b01", "Aerovanta Skyliner A320", "skyliner_a320_1713.zip", 2,
     "Aerovanta Skyliner A320", "Aerovanta Skyliner A320", "Aerovanta Skyliner A320.*", "Skyliner_A320.acf", 0},
    {"8c4e2d7a-1f3b-4a6c-b5e9-2d7f0a3c4b02", "Northwind 737 Classic", "northwind_737_classic_1713.zip", 1,
     "Northwind 737-300", "Northwind 737-300", "Northwind 737-[0-9]00.*", "Northwind_737.acf", 0},
    {"5b9d3e1f-6a2c-4d8b-a7f4-3e1c9b5d6c03", "Vireo CRJ-700", "vireo_crj700_1713.zip", 1, "Vireo CRJ-700",
     "Vireo CRJ-700", "Vireo CRJ-7[0-9]{2}.*", "Vireo_CRJ700.acf", 0},
    {"d17a4b2c-9e3f-4c5d-8b6a-4f2e1d7c8d04", "Kestrel Q400 Turboprop", "kestrel_q400_1713.zip", 3, "Kestrel Q400",
     "Kestrel Q400", "Kestrel Q400.*", "Kestrel_Q400.acf", 0},
    {"a6e8c3f1-2b7d-4e9a-9d5c-6b3a2f8e9e05", "Halcyon 650 Bizjet", "halcyon_650_1713.zip", 1, "Halcyon 650",
     "Halcyon 650", "Halcyon 650.*", "Halcyon_650.acf", 3 * 1024 * 1024},
};

// The catalogue's mappings in order, with what the demo disk holds for each.
const MappingSpec kMappings[] = {
    {0, "FSX", true, true, 1709, 1, "c1a0f3d2-5e6b-4a7c-8d9e-0f1a2b3c4d51", "file rule"},
    {0, "P34", true, true, 1713, 2, "c1a0f3d2-5e6b-4a7c-8d9e-0f1a2b3c4d52", "file rule"},
    {0, "XP11", false, false, 0, 0, "", ""},
    {1, "FSX", true, false, 1709, 3, "", "file rule"},
    {1, "P34", false, false, 0, 0, "", ""},
    {1, "XP11", false, false, 0, 0, "", ""},
    {2, "FSX", true, false, 1708, 1, "", "aircraft.cfg"},
    {2, "P34", false, false, 0, 0, "", ""},
    {3, "P34", true, false, 1710, 1, "", "aircraft.cfg"},
    {3, "XP11", true, true, 1709, 2, "c1a0f3d2-5e6b-4a7c-8d9e-0f1a2b3c4d53", "file rule"},
    {4, "XP11", true, false, 1707, 1, "", "acf walk"},
};

// Folder of a mapping relative to its simulator root, with "/".
QString relativeFolder(const AddonSpec& a, const std::string& sim) {
    if (isXPlane(sim)) return QString("Aircraft/%1/navdata").arg(a.aircraftFolder);
    return QString("%1/VURData").arg(a.aircraftFolder);
}

QString aircraftFolder(const AddonSpec& a, const std::string& sim) {
    return isXPlane(sim) ? QString("Aircraft/%1").arg(a.aircraftFolder) : QString(a.aircraftFolder);
}

// A file of a data package: its name inside the package and its content.
struct PackageFile {
    QString entry;
    QByteArray content;
};

// One entry of the file mapping: a file, or a directory holding files.
struct MapEntry {
    // An empty destination on a file means that it keeps its source name. A directory leaves
    // source empty and lists its files in children, whose destinations are relative to that
    // directory.
    QString source, destination;  // file: names; directory: destination is its name
    bool directory = false;
    std::vector<MapEntry> children;
};

QByteArray textData(const AddonSpec& a, const QString& what, int cycle, int revision, int lines) {
    QByteArray out;
    out += QString("; %1 - %2 - AIRAC %3 revision %4\n").arg(a.name, what).arg(cycle).arg(revision).toUtf8();
    // The seed depends on add-on, file name, cycle and revision, so the same input repeats the
    // same text while another cycle or revision starts a different sequence. Multiplying by 131
    // keeps the pairs apart as long as revisions stay below 131: 1713 revision 2 gives 224405,
    // 1709 revision 1 gives 223880.
    quint32 seed = quint32(qHash(QString(a.guid) + what)) ^ quint32(cycle * 131 + revision);
    for (int i = 0; i < lines; ++i) {
        // Unsigned arithmetic wraps at 32 bits, which this generator relies on.
        seed = seed * 1664525u + 1013904223u;
        // Both are thousandths of a degree, below 90 and 180 degrees. A seed of 12345678 leaves
        // 15678 for the latitude, printed as N15.678, and 48225 for the longitude, printed as
        // E048.225. The zero padding keeps the columns aligned.
        const int lat = int(seed % 90000), lon = int((seed >> 8) % 180000);
        out += QString("WP%1 N%2.%3 E%4.%5 %6\n")
                   .arg(i, 4, 10, QChar('0'))
                   .arg(lat / 1000, 2, 10, QChar('0'))
                   .arg(lat % 1000, 3, 10, QChar('0'))
                   .arg(lon / 1000, 3, 10, QChar('0'))
                   .arg(lon % 1000, 3, 10, QChar('0'))
                   .arg(cycle)
                   .toUtf8();
    }
    return out;
}

QByteArray binaryData(const AddonSpec& a, int cycle, int bytes) {
    QByteArray out(bytes, '\0');
    quint32 seed = quint32(qHash(QString(a.guid))) ^ quint32(cycle);
    for (int i = 0; i < bytes; ++i) {
        seed = seed * 1103515245u + 12345u;
        // Takes bits 16 to 23 of the seed, because the lowest bits of such a generator repeat
        // after very few steps.
        out[i] = char(seed >> 16);
    }
    return out;
}

// The files of one simulator flavour of a package, and the file mapping entries
// that install them. Some names sit in sub-folders of the package, some are
// renamed on installation inside a directory entry.
void flavour(const AddonSpec& a, bool xplane, int cycle, int revision, std::vector<PackageFile>& files,
             std::vector<MapEntry>& entries) {
    // For a file that gets both a source and a destination in the mapping, even where the two
    // names are equal.
    auto add = [&](const QString& entry, const QString& dest, const QByteArray& content) {
        files.push_back({entry, content});
        MapEntry e;
        e.source = entry;
        e.destination = dest;
        entries.push_back(e);
    };
    // Adds the content alone, without a mapping entry, and leaves a name that is already present
    // as it is.
    auto addFile = [&](const QString& entry, const QByteArray& content) {
        bool known = false;
        for (const auto& f : files) known = known || f.entry == entry;
        if (!known) files.push_back({entry, content});
    };
    const QByteArray info = QString("%1\nAIRAC %2 revision %3\n").arg(a.name).arg(cycle).arg(revision).toUtf8();
    addFile("cycle_info.txt", info);
    MapEntry plain;
    plain.source = "cycle_info.txt";  // only "name": installed under the same name
    entries.push_back(plain);
    if (!xplane) {
        for (const char* n : {"wpnavaid.txt", "wpnavfix.txt", "wpnavrte.txt"}) {
            const QString entry = QString("navdata/%1").arg(n);
            files.push_back({entry, textData(a, n, cycle, revision, 120)});
            MapEntry e;
            e.source = entry;
            e.destination = entry;
            entries.push_back(e);
        }
        MapEntry dir;
        dir.directory = true;
        dir.destination = "procedures";
        // The files lie at the top of the package under their first name and are installed under
        // the second inside the directory: "proc_sids.txt" becomes "procedures/SIDSTARS.txt".
        for (const auto& [src, dst] : {std::pair<const char*, const char*>{"proc_sids.txt", "SIDSTARS.txt"},
                                       {"proc_apps.txt", "APPROACHES.txt"}}) {
            files.push_back({src, textData(a, src, cycle, revision, 60)});
            MapEntry e;
            e.source = src;
            e.destination = dst;
            dir.children.push_back(e);
        }
        entries.push_back(dir);
    } else {
        for (const char* n : {"earth_fix.dat", "earth_nav.dat", "earth_awy.dat"})
            add(n, n, textData(a, n, cycle, revision, 150));
        MapEntry dir;
        dir.directory = true;
        dir.destination = "CIFP";
        for (const auto& [src, dst] :
             {std::pair<const char*, const char*>{"cifp_KJFK.dat", "KJFK.dat"}, {"cifp_EGLL.dat", "EGLL.dat"}}) {
            files.push_back({src, textData(a, src, cycle, revision, 40)});
            MapEntry e;
            e.source = src;
            e.destination = dst;
            dir.children.push_back(e);
        }
        entries.push_back(dir);
        // Last and optional; a size of 0 produces neither file nor mapping entry. In kAddons the
        // Halcyon alone sets it, to 3 MiB.
        if (a.bigFileBytes > 0) add("navdb/navdb.bin", "navdb/navdb.bin", binaryData(a, cycle, a.bigFileBytes));
    }
}

void writeEntries(QXmlStreamWriter& x, const std::vector<MapEntry>& entries) {
    // Calls itself for the children of a directory, so the XML nesting follows the MapEntry tree.
    // A file is written in one of two forms: a lone "name" when it isn't renamed, otherwise
    // "source" and "destination".
    for (const MapEntry& e : entries) {
        if (e.directory) {
            x.writeStartElement("directory");
            x.writeAttribute("name", e.destination);
            writeEntries(x, e.children);
            x.writeEndElement();
        } else {
            x.writeStartElement("file");
            if (e.destination.isEmpty()) {
                x.writeAttribute("name", e.source);
            } else {
                x.writeAttribute("source", e.source);
                x.writeAttribute("destination", e.destination);
            }
            x.writeEndElement();
        }
    }
}

// The file mapping ("<guid>.index") of a package, for the given simulators.
QByteArray fileMapping(const AddonSpec& a, const std::vector<std::string>& sims, int cycle, int revision,
                       std::vector<PackageFile>* files) {
    QByteArray xml;
    QXmlStreamWriter x(&xml);
    x.setAutoFormatting(true);
    x.writeStartDocument();
    x.writeStartElement("fileMapping");
    x.writeAttribute("name", a.name);
    x.writeAttribute("cycle", QString::number(cycle));
    x.writeAttribute("revision", QString::number(revision));
    std::vector<PackageFile> all;
    for (const std::string& sim : sims) {
        std::vector<PackageFile> f;
        std::vector<MapEntry> entries;
        flavour(a, isXPlane(sim), cycle, revision, f, entries);
        // Simulators share files, and a package holds each name once; the first one stays. This
        // loses nothing, since cycle and revision are the same for all of them. For the A320, FSX
        // brings 6 files, P34 repeats those 6, and XP11 adds 5 besides the common cycle_info.txt,
        // which makes 11.
        for (auto& pf : f) {
            bool known = false;
            for (const auto& have : all) known = known || have.entry == pf.entry;
            if (!known) all.push_back(pf);
        }
        x.writeStartElement("simulator");
        x.writeAttribute("simulator", QString::fromStdString(sim));
        writeEntries(x, entries);
        x.writeEndElement();
    }
    x.writeEndElement();
    x.writeEndDocument();
    if (files) *files = all;
    return xml;
}

bool writeFile(const QString& path, const QByteArray& content, std::string* error) {
    // Callers can name files in folders that don't exist yet; most of the simulator tree comes
    // into being through this line.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size()) {
        if (error) *error = "cannot write " + path.toStdString();
        return false;
    }
    return true;
}

bool writeZip(const QString& path, const std::vector<PackageFile>& files, std::string* error) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdCreate)) {
        if (error) *error = "cannot create " + path.toStdString();
        return false;
    }
    // A fixed date keeps the packages byte-for-byte the same from run to run.
    const QDateTime stamp(QDate(2017, 12, 7), QTime(0, 0));
    // Entries are stored in list order, so the order in which writeAddons() and flavour() collect
    // them is the order inside the zip.
    for (const PackageFile& pf : files) {
        QuaZipFile out(&zip);
        QuaZipNewInfo info(pf.entry);
        info.dateTime = stamp;
        if (!out.open(QIODevice::WriteOnly, info) || out.write(pf.content) != pf.content.size()) {
            if (error) *error = "cannot write " + pf.entry.toStdString() + " into " + path.toStdString();
            return false;
        }
        // A zip takes one entry at a time, so this one has to be finished before the next is
        // opened.
        out.close();
    }
    zip.close();
    // Closing writes the zip's central directory, so its result can be checked only afterwards.
    if (zip.getZipError() != 0) {
        if (error) *error = "cannot finish " + path.toStdString();
        return false;
    }
    return true;
}

// Installs the files of one flavour into a folder, as an update would leave them.
bool installInto(const QString& folder, const AddonSpec& a, const std::string& sim, int cycle, int revision,
                 std::string* error) {
    std::vector<PackageFile> files;
    std::vector<MapEntry> entries;
    // Called with the installed cycle and revision, not the offered ones, which is how a folder
    // comes to hold older data than the package.
    flavour(a, isXPlane(sim), cycle, revision, files, entries);
    for (const MapEntry& e : entries) {
        const QString name = e.destination.isEmpty() ? e.source : e.destination;
        if (e.directory) {
            for (const MapEntry& c : e.children) {
                // A child's destination is joined to the name of its directory, while its content
                // is looked up by its source name in the package.
                for (const PackageFile& pf : files)
                    if (pf.entry == c.source &&
                        !writeFile(folder + "/" + name + "/" + c.destination, pf.content, error))
                        return false;
            }
            continue;
        }
        for (const PackageFile& pf : files)
            if (pf.entry == e.source && !writeFile(folder + "/" + name, pf.content, error)) return false;
    }
    // This mapping lists the one simulator of the folder, whereas the package's mapping lists all
    // simulators of the add-on. It is written after the data files it describes.
    const QByteArray mapping = fileMapping(a, {sim}, cycle, revision, nullptr);
    return writeFile(folder + "/" + QString(a.guid) + ".index", mapping, error);
}

// The atc_type is the first word of the name in capitals, for example "NORTHWIND" for the
// Northwind 737 Classic. The title is what the catalogue's pattern has to match.
QByteArray aircraftCfg(const AddonSpec& a) {
    return QString(
               "[fltsim.0]\r\ntitle=%1 House Livery\r\nsim=%2\r\nmodel=\r\ntexture=\r\n\r\n"
               "[General]\r\natc_type=%3\r\natc_model=%4\r\n")
        .arg(a.simTitle, a.simTitle, QString(a.name).section(' ', 0, 0).toUpper(), a.aircraftFolder)
        .toUtf8();
}

QByteArray acfFile(const AddonSpec& a) {
    return QString("I\n1100 Version\nACF\nP acf/_name %1\nP acf/_descrip Demo aircraft\n").arg(a.name).toUtf8();
}

// The search rules of one catalogue mapping.
void writeSearch(QXmlStreamWriter& x, const AddonSpec& a, const MappingSpec& m) {
    const std::string sim = m.simulator;
    x.writeStartElement("search");
    // FSX and P34 get a title pattern and, unless the row says "aircraft.cfg", a rule naming the
    // folder as well. Rows that aren't installed have an empty howFound and therefore get both.
    if (!isXPlane(sim)) {
        x.writeStartElement("pattern");
        x.writeAttribute("value", a.pattern);
        x.writeEndElement();
        if (std::string(m.howFound) != "aircraft.cfg") {
            const QString token = sim == "FSX" ? "[FSXROOT]" : "[P34ROOT]";
            x.writeStartElement("filesystem");
            x.writeAttribute("path", token + "\\" + QString(a.aircraftFolder));
            x.writeAttribute("filename", "Aircraft.cfg");
            x.writeEndElement();
        }
        if (m.addon == 1) {  // the scan ignores registry rules; the catalogue still carries them
            x.writeStartElement("registry");
            x.writeAttribute("path", "HKEY_CURRENT_USER\\Software\\Northwind\\737 Classic");
            x.writeAttribute("value", "InstallDir");
            x.writeEndElement();
        }
    } else {
        x.writeStartElement("filesystem");
        // An aircraft that isn't installed gets the wide rule too. With an exact folder, as for
        // the installed Kestrel, the path is "[XP11ROOT]\Aircraft\Kestrel Q400".
        if (std::string(m.howFound) == "acf walk" || !m.installed) {
            // Only the aircraft file is known: the scan walks the X-Plane tree for it.
            x.writeAttribute("path", "[XP11ROOT]");
        } else {
            x.writeAttribute("path", "[XP11ROOT]\\Aircraft\\" + QString(a.aircraftFolder));
        }
        x.writeAttribute("filename", a.acfName);
        x.writeEndElement();
    }
    x.writeEndElement();
}

// dir must be empty or an earlier demo world; its three sub-folders go, the marker is
// written.
bool prepareFolder(const QString& dir, std::string* error) {
    QDir d(dir);
    // Hidden and system entries count as content, so a folder holding nothing but dot files is
    // refused as well. A folder that doesn't exist yet passes and is created below.
    if (d.exists() && !d.isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot) &&
        !QFileInfo::exists(dir + "/" + kMarker)) {
        if (error) *error = dir.toStdString() + " is neither empty nor an earlier demo world";
        return false;
    }
    if (!QDir().mkpath(dir)) {
        if (error) *error = "cannot create " + dir.toStdString();
        return false;
    }
    // Deletes these three folders and leaves other entries beside them alone. Old packages or
    // aircraft dropped from the tables would otherwise stay behind.
    for (const char* sub : {"files", "sims", "home"}) QDir(dir + "/" + sub).removeRecursively();
    // Written before the rest of the world, so a run that fails later leaves a folder the next run
    // accepts.
    return writeFile(dir + "/" + kMarker, "Written by standin-server; the folders below are regenerated.\n", error);
}

// The world's fixed facts, without its add-ons.
DemoWorld worldIn(const QString& dir, const std::string& baseUrl) {
    DemoWorld w;
    w.dir = dir.toStdString();
    w.filesDir = (dir + "/files").toStdString();
    w.simsDir = (dir + "/sims").toStdString();
    w.homeDir = (dir + "/home").toStdString();
    w.dataFolder = w.homeDir + "/aerovanta/cyclevane";
    w.settingsFile = w.dataFolder + "/settings.conf";
    w.baseUrl = baseUrl;
    w.dataIndexId = kDataIndexId;
    w.dataIndexVersion = kInternalId;
    w.dataIndexUrl = baseUrl + "/data.index";
    w.internalId = kInternalId;
    w.cycle = kCycle;
    w.userName = "demo";
    w.password = "demo-pilot";
    w.userId = 1001;
    return w;
}

// Add-ons, their packages and what the simulator folders hold; w.addons gets them.
bool writeAddons(DemoWorld& w, std::string* error) {
    const QString sims = QString::fromStdString(w.simsDir);
    // All three roots are created up front, so the paths in the settings exist whatever the tables
    // install.
    for (const char* code : {"FSX", "P34", "XP11"}) QDir().mkpath(sims + "/" + simFolder(code));

    for (size_t i = 0; i < sizeof(kAddons) / sizeof(kAddons[0]); ++i) {
        const AddonSpec& a = kAddons[i];
        DemoAddon out;
        out.guid = a.guid;
        out.name = a.name;
        out.masterFile = a.masterFile;
        out.revision = a.revision;
        std::vector<std::string> simList;
        for (const MappingSpec& m : kMappings) {
            // Filters the flat table by add-on, which keeps the simulators in table order for both
            // the DemoAddon and the package's mapping.
            if (m.addon != int(i)) continue;
            simList.push_back(m.simulator);
            DemoMapping dm;
            dm.simulator = m.simulator;
            // One relative folder gives two spellings. For the A320 under FSX, indexPath is
            // "[SIMROOT]\Aerovanta Skyliner A320\VURData", and folder is the same place below
            // DIR/sims/FSX with forward slashes.
            QString indexPath = "[SIMROOT]\\" + relativeFolder(a, m.simulator);
            dm.indexPath = indexPath.replace('/', '\\').toStdString();
            const QString root = sims + "/" + simFolder(m.simulator);
            dm.folder = (root + "/" + relativeFolder(a, m.simulator)).toStdString();
            dm.installed = m.installed;
            dm.mapped = m.mapped;
            dm.installedCycle = m.cycle;
            dm.installedRevision = m.revision;
            dm.mappingGuid = m.mappingGuid;
            dm.howFound = m.installed ? m.howFound : "";
            // The aircraft file goes into the aircraft's own folder and the data into the
            // sub-folder below it. Mappings that aren't installed still get their record, but
            // nothing on disk.
            if (m.installed) {
                const QString aircraft = root + "/" + aircraftFolder(a, m.simulator);
                if (isXPlane(m.simulator)) {
                    if (!writeFile(aircraft + "/" + a.acfName, acfFile(a), error)) return false;
                } else if (!writeFile(aircraft + "/Aircraft.cfg", aircraftCfg(a), error)) {
                    return false;
                }
                if (!installInto(QString::fromStdString(dm.folder), a, m.simulator, m.cycle, m.revision, error))
                    return false;
            }
            out.mappings.push_back(dm);
        }
        std::vector<PackageFile> files;
        // Here the offered cycle and revision are used, and the simulators include those where the
        // add-on isn't installed, so one package serves them all.
        const QByteArray mapping = fileMapping(a, simList, kCycle, a.revision, &files);
        // The mapping can be added only now, because it is built together with the file list; it
        // becomes the first entry of the zip.
        files.insert(files.begin(), PackageFile{QString(a.guid) + ".index", mapping});
        if (!writeZip(QString::fromStdString(w.filesDir) + "/packages/" + a.masterFile, files, error)) return false;
        w.addons.push_back(out);
    }
    return true;
}

// The catalogue the server offers, "data.index".
QByteArray catalogue() {
    QByteArray xml;
    QXmlStreamWriter x(&xml);
    x.setAutoFormatting(true);
    x.writeStartDocument();
    x.writeStartElement("addonIndexes");
    x.writeAttribute("id", kDataIndexId);
    x.writeAttribute("internalId", kInternalId);
    x.writeAttribute("cycle", QString::number(kCycle));
    x.writeAttribute("description", QString("Aerovanta demo catalogue, AIRAC %1").arg(kCycle));
    x.writeAttribute("fileRevision", "1");
    for (size_t i = 0; i < sizeof(kAddons) / sizeof(kAddons[0]); ++i) {
        const AddonSpec& a = kAddons[i];
        x.writeStartElement("addon");
        x.writeAttribute("name", a.name);
        x.writeAttribute("guid", QString("{%1}").arg(a.guid));
        x.writeAttribute("revision", QString::number(a.revision));
        x.writeAttribute("masterfile", a.masterFile);
        for (const MappingSpec& m : kMappings) {
            if (m.addon != int(i)) continue;
            x.writeStartElement("mapping");
            x.writeAttribute("platform", "MAC");
            x.writeAttribute("simulator", m.simulator);
            x.writeStartElement("directory");
            // The relative folder uses "/" internally and is turned into backslashes here, just as
            // for DemoMapping::indexPath.
            x.writeAttribute("path", QString("[SIMROOT]\\" + relativeFolder(a, m.simulator)).replace('/', '\\'));
            x.writeAttribute("fromregpath", "");
            x.writeEndElement();
            writeSearch(x, a, m);
            x.writeEndElement();
        }
        x.writeEndElement();
    }
    x.writeEndElement();
    x.writeEndDocument();
    return xml;
}

// The user's mapping of the add-ons marked as mapped, "mapping.index".
QByteArray userMapping(const DemoWorld& w) {
    QByteArray xml;
    QXmlStreamWriter x(&xml);
    x.setAutoFormatting(true);
    x.writeStartDocument();
    x.writeStartElement("addonIndexes");
    for (const DemoAddon& a : w.addons) {
        // Add-ons without a mapped simulator are left out completely, so no empty addon element
        // appears. The tables leave two, the A320 with two mappings and the Kestrel with one.
        bool any = false;
        for (const DemoMapping& m : a.mappings) any = any || m.mapped;
        if (!any) continue;
        x.writeStartElement("addon");
        x.writeAttribute("name", QString::fromStdString(a.name));
        x.writeAttribute("guid", QString::fromStdString(a.guid));
        for (const DemoMapping& m : a.mappings) {
            if (!m.mapped) continue;
            x.writeStartElement("mapping");
            x.writeAttribute("platform", "MAC");
            x.writeAttribute("simulator", QString::fromStdString(m.simulator));
            x.writeAttribute("cycle", QString::number(m.installedCycle));
            x.writeAttribute("revision", QString::number(m.installedRevision));
            x.writeAttribute("mappingGuid", QString::fromStdString(m.mappingGuid));
            x.writeAttribute("specified", "manual");
            x.writeStartElement("directory");
            // The absolute folder on this disk, unlike the catalogue's "[SIMROOT]" path. Moving
            // the demo world therefore breaks these paths until it is written again.
            x.writeAttribute("path", QString::fromStdString(m.folder));
            x.writeEndElement();
            x.writeEndElement();
        }
        x.writeEndElement();
    }
    x.writeEndElement();
    x.writeEndDocument();
    return xml;
}

// The home folder: settings that point at the server and the simulator folders, and
// the user's mapping.
bool writeHome(const DemoWorld& w, std::string* error) {
    const QString data = QString::fromStdString(w.dataFolder);
    const QString sims = QString::fromStdString(w.simsDir);
    QDir().mkpath(data);
    {
        QSettings s(QString::fromStdString(w.settingsFile), QSettings::IniFormat);
        s.setValue("server/address", QString::fromStdString(w.baseUrl));
        s.setValue("simulators/FSX", sims + "/" + simFolder("FSX"));
        s.setValue("simulators/P34", sims + "/" + simFolder("P34"));
        s.setValue("simulators/XP11", sims + "/" + simFolder("XP11"));
        // QSettings keeps changes in memory, so status() can report a write error only after
        // sync() has tried to store them.
        s.sync();
        if (s.status() != QSettings::NoError) {
            if (error) *error = "cannot write " + w.settingsFile;
            return false;
        }
    }
    return writeFile(data + "/mapping.index", userMapping(w), error);
}

}  // namespace

// The folder is made absolute first, since the paths end up in the settings and the mapping, where
// a relative one would depend on the reader's working directory. world is assigned only on full
// success; after a failure it is unchanged, though part of the files may exist.
bool writeDemoWorld(const std::string& dirText, const std::string& baseUrl, DemoWorld* world, std::string* error) {
    const QString dir = QDir(QString::fromStdString(dirText)).absolutePath();
    if (!prepareFolder(dir, error)) return false;
    DemoWorld w = worldIn(dir, baseUrl);
    if (!writeAddons(w, error)) return false;
    if (!writeFile(QString::fromStdString(w.filesDir) + "/data.index", catalogue(), error)) return false;
    if (!writeHome(w, error)) return false;
    if (world) *world = w;
    return true;
}

void applyDemoWorld(Server& server, const DemoWorld& world) {
    server.addUser(world.userName, world.password, world.userId, "Demo", "Pilot");
    server.setPreferredRegion(world.userName, "EU");
    // The two dates cover 28 days counting both ends, the length of an AIRAC cycle.
    server.setCycle(world.cycle, "AIRAC " + std::to_string(world.cycle), "2017-12-07", "2018-01-03",
                    "cycle-" + std::to_string(world.cycle));
    // The id and version here are the same values catalogue() writes as "id" and "internalId", so
    // the record and the served file agree.
    server.setDataIndexRecord(world.dataIndexId, world.dataIndexVersion, world.dataIndexUrl,
                              "Aerovanta demo catalogue");
}

}  // namespace standin
