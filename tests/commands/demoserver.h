#pragma once

// The demo world written into a fresh temporary folder and served by a stand-in server
// on 127.0.0.1, for the tests that run cvtool or the program against it as a user
// would, and a reader of its packages.

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <utility>

#include "demoworld.h"
#include "standinserver.h"

namespace cmdtest {

// Writes the world below dir/world and serves dir/world/files; false and *error on failure.
inline bool startDemoServer(std::unique_ptr<QTemporaryDir>& dir, std::unique_ptr<standin::Server>& server,
                            standin::DemoWorld& world, std::string* error) {
    dir.reset(new QTemporaryDir);
    server.reset(new standin::Server((dir->path() + QStringLiteral("/world/files")).toStdString()));
    if (!server->start()) {
        *error = "the stand-in server does not start";
        return false;
    }
    if (!standin::writeDemoWorld((dir->path() + QStringLiteral("/world")).toStdString(), server->baseUrl(), &world,
                                 error))
        return false;
    standin::applyDemoWorld(*server, world);
    return true;
}

// The first mapped add-on whose folder holds data, and that mapping; nulls when none.
inline std::pair<const standin::DemoAddon*, const standin::DemoMapping*> updatableMapping(
    standin::DemoWorld const& world) {
    for (auto const& addon : world.addons)
        for (auto const& mapping : addon.mappings)
            if (mapping.mapped && mapping.installed && mapping.installedCycle > 0) return {&addon, &mapping};
    return {nullptr, nullptr};
}

// Every entry of a ZIP file (a data package) with its content; empty when unreadable.
inline QMap<QString, QByteArray> zipEntries(QString const& path) {
    QMap<QString, QByteArray> entries;
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdUnzip)) return entries;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFile file(&zip);
        if (file.open(QIODevice::ReadOnly)) entries.insert(zip.getCurrentFileName(), file.readAll());
    }
    return entries;
}

}  // namespace cmdtest
