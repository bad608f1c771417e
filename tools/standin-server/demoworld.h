#pragma once

// The demo world: a small made-up catalogue of aircraft add-ons with their data
// packages, simulator folders in which some of them are installed with older data,
// and a home folder whose settings point the program at the stand-in server.
//
//   DIR/files  served by the stand-in server: "data.index" and packages/<masterfile>
//   DIR/sims   simulator roots: "FSX", "P3D v4", "X-Plane 11"
//   DIR/home   HOME for the program: aerovanta/cyclevane/settings.conf and mapping.index
//
// Use from a test:
//   standin::Server server(dir + "/files");
//   server.start();
//   standin::DemoWorld world;
//   standin::writeDemoWorld(dir, server.baseUrl(), &world);
//   standin::applyDemoWorld(server, world);

#include <string>
#include <vector>

namespace standin {

class Server;

// One simulator mapping of a demo add-on.
struct DemoMapping {
    std::string simulator;   // simulator code: "FSX", "P34" or "XP11"
    std::string indexPath;   // the folder as "data.index" names it ("[SIMROOT]\...")
    std::string folder;      // the same folder resolved below DIR/sims (absolute, "/")
    bool installed = false;  // the aircraft is in the simulator folder (found by a disk scan)
    bool mapped = false;     // listed in the home's "mapping.index"
    int installedCycle = 0;  // cycle/revision of the file mapping in the folder (0: no data)
    int installedRevision = 0;
    std::string mappingGuid;  // mapped ones: the "mappingGuid" in "mapping.index"
    std::string howFound;     // how a disk scan finds it: "file rule", "aircraft.cfg", "acf walk", ""
};

struct DemoAddon {
    std::string guid;  // lower-case, hyphens, no braces
    std::string name;
    std::string masterFile;  // package file name (served as packages/<masterFile>)
    int revision = 0;        // revision offered by "data.index"
    std::vector<DemoMapping> mappings;
};

struct DemoWorld {
    std::string dir, filesDir, simsDir, homeDir;
    std::string dataFolder;    // homeDir + "/aerovanta/cyclevane"
    std::string settingsFile;  // dataFolder + "/settings.conf"
    std::string baseUrl;
    std::string dataIndexId;  // braced GUID: the root "id" of "data.index" and the record's "Id"
    std::string dataIndexVersion;
    std::string dataIndexUrl;  // baseUrl + "/data.index"
    std::string internalId;    // root "internalId"
    int cycle = 0;             // the cycle offered (root "cycle" and the server's current cycle)
    std::string userName, password;
    int userId = 0;
    std::vector<DemoAddon> addons;
};

// Writes the demo world into dir (created when missing). dir must be empty or an
// earlier demo world (it holds ".standin-demo"); the three sub-folders are then
// written afresh. baseUrl is the stand-in server's address (for "server/address"
// and the data-index URL). Returns false and fills error on failure.
bool writeDemoWorld(const std::string& dir, const std::string& baseUrl, DemoWorld* world = nullptr,
                    std::string* error = nullptr);

// Gives the server the demo user ("demo"/"demo-pilot"), the current cycle and the
// data-index record of the world. The server's root must be world.filesDir.
void applyDemoWorld(Server& server, const DemoWorld& world);

}  // namespace standin
