#pragma once

// The world a cvtool add-on command starts into: a stand-in server that serves a data
// index with one add-on of one XP11 mapping (also already in the data folder with the
// record's id, so that a run keeps it), a user of the server, "server/address", and the
// user's mapping of the add-on's folder in "mapping.index".

#include <QSettings>
#include <QString>
#include <QUuid>
#include <QtTest>
#include <memory>

#include "dataindex/cdataindexserializer.h"
#include "dataindex/indexinfo.h"
#include "foundation/cioutils.h"
#include "standinserver.h"
#include "testfiles.h"

namespace cmdtest {

struct OneAddonWorld {
    QUuid addon;
    QUuid mapping;
    QString name;
    QString masterFile;  // served from root/packages/ when it is there
    QString indexId;     // braced GUID
    int userId = 0;      // of the user "pilot", password "pilot-pass"
    QString folder;      // the add-on folder that "mapping.index" maps
};

// Starts the server on root and writes the world; fails the current test on error.
inline void setUpWorld(QString const& root, std::unique_ptr<standin::Server>& server, OneAddonWorld const& world) {
    const QByteArray dataIndex = QStringLiteral(R"(<?xml version="1.0" encoding="utf-8"?>
<addonIndexes id="%1" internalId="iid-1" description="test index" fileRevision="7" cycle="2401">
  <addon name="%3" guid="%2" revision="2" masterfile="%4">
    <mapping platform="MAC" simulator="XP11"><directory path="[SIMROOT]/Aircraft/%3"/></mapping>
  </addon>
</addonIndexes>
)")
                                     .arg(world.indexId, world.addon.toString(), world.name, world.masterFile)
                                     .toUtf8();
    cvtest::writeFile(root + "/data.index", dataIndex);
    cvtest::writeFile(CIOUtils::Path::defaultDataIndexPath(), dataIndex);
    server.reset(new standin::Server(root.toStdString()));
    QVERIFY(server->start(0));
    server->addUser("pilot", "pilot-pass", world.userId);
    server->setDataIndexRecord(world.indexId.toStdString(), "7", server->fileUrl("data.index"));
    QSettings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat)
        .setValue("server/address", QString::fromStdString(server->baseUrl()));

    QMap<QUuid, IndexInfo*> addons;
    auto* addon = new IndexInfo;
    addon->guid = world.addon;
    addon->name = world.name;
    auto* mapping = new IndexPathInfo;
    mapping->platform = 1;
    mapping->simulator = 4096;
    mapping->path = world.folder;
    mapping->manual = true;
    mapping->mappingGuid = world.mapping;
    addon->paths.insert(world.mapping, mapping);
    addons.insert(world.addon, addon);
    CDataIndexSerializer writer;
    QVERIFY(writer.writeMapping(addons, CIOUtils::Path::defaultMappingFilePath()));
    qDeleteAll(addons);
}

}  // namespace cmdtest
