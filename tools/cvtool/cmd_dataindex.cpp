/*
 * Implements four subcommands: translating a directory text, turning an index file into JSON,
 * following one run of the data index, and listing an add-on's backups. Each checks its arguments
 * first and returns usageError() for wrong ones. The three that read add-on data then call
 * ensureRunLogFile() before they touch a serializer or the index. Those objects report through
 * signals, whose handlers print lines and set local flags; the flags decide between Ok and Failed.
 * registerDataIndexCommands() makes the subcommands known by name.
 */
#include <QDateTime>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <QTimer>
#include <algorithm>

#include "cvstartup.h"
#include "cvtool.h"
#include "dataindex/cbackupconfigserializer.h"
#include "dataindex/cdataindex.h"
#include "dataindex/cdataindexserializer.h"
#include "foundation/cioutils.h"
#include "foundation/cstringutils.h"
#include "foundation/ctranslator.h"

namespace cvtool {

namespace {

// An invalid date becomes an empty string, so the JSON keeps its "date" key in every mapping.
QString dateText(QDateTime const& date) {
    return date.isValid() ? date.toString(Qt::ISODate) : QString();
}

// All four keys are written even when a rule list is empty; the value is then an empty array. A
// null guid is written as an empty string.
QJsonObject searchJson(SearchInfo const& search) {
    QJsonArray patterns, files, registries, uninstalls;
    for (QString const& p : search.patterns) patterns.append(p);
    for (auto const& f : search.files) files.append(QJsonObject{{"path", f.path}, {"filename", f.filename}});
    for (auto const& r : search.registries) registries.append(QJsonObject{{"path", r.path}, {"value", r.value}});
    for (auto const& u : search.uninstalls)
        uninstalls.append(QJsonObject{{"guidIsUuid", u.guidIsUuid},
                                      {"guidText", u.guidText},
                                      {"key", u.key},
                                      {"guid", u.guid.isNull() ? QString() : CStringUtils::guidToString(u.guid)}});
    return QJsonObject{
        {"patterns", patterns}, {"files", files}, {"registries", registries}, {"uninstalls", uninstalls}};
}

// QJsonObject keeps its keys sorted, so the order written here does not show in the output.
// Platform and simulator go out as translated words, not as their numbers.
QJsonObject addonJson(IndexInfo const& addon) {
    QJsonArray mappings;
    for (IndexPathInfo const* m : addon.paths) {
        mappings.append(QJsonObject{{"mappingGuid", CStringUtils::guidToString(m->mappingGuid)},
                                    {"platform", CTranslator::translatePlatform(m->platform)},
                                    {"simulator", CTranslator::translateSimulator(m->simulator)},
                                    {"path", m->path},
                                    {"cycle", m->cycle},
                                    {"revision", m->revision},
                                    {"manual", m->manual},
                                    {"backup", m->backup},
                                    {"date", dateText(m->date)},
                                    {"rules", searchJson(m->search)}});
    }
    return QJsonObject{{"guid", CStringUtils::guidToString(addon.guid)},
                       {"name", addon.name},
                       {"cycle", addon.cycle},
                       {"revision", addon.revision},
                       {"masterFile", addon.masterFile},
                       {"internalId", addon.internalId},
                       {"mappings", mappings}};
}

int translateDir(const QStringList& args) {
    const QString usage = QStringLiteral("translate-dir TEXT SIMBIT");
    if (args.size() != 2) return usageError(usage);
    bool ok = false;
    // toInt() reads base 10 here: "16" is accepted, while "0x10" or a number too large for an int
    // leads to the usage line.
    const int simulator = args.at(1).toInt(&ok);
    if (!ok) return usageError(usage);
    // The platform is fixed to PLATFORM_MAC, so the result does not depend on the system the tool
    // runs on through this argument.
    printLine(CIOUtils::Path::translateDirectory(args.at(0), simulator, PLATFORM_MAC));
    return Ok;
}

int parseIndex(const QStringList& args) {
    if (args.size() != 1) return usageError(QStringLiteral("parse-index PATH"));
    ensureRunLogFile();
    CDataIndexSerializer serializer;
    QJsonArray addons;
    bool failed = false;
    // This handler owns the add-on it receives: it copies what it needs into the JSON array first,
    // then deletes it.
    QObject::connect(&serializer, &CDataIndexSerializer::addonFound, [&](IndexInfo* addon) {
        addons.append(addonJson(*addon));
        delete addon;
    });
    QObject::connect(&serializer, &CSerializerBase::taskError, [&](Exception const& error) {
        failed = true;
        printSignal(QStringLiteral("taskError"), {error.message});
    });
    // The handlers run directly inside this call, so both the array and the flag are filled when
    // it returns.
    serializer.deserialize(args.at(0));
    // One error is enough to hold back the whole JSON, even if add-ons were found before it.
    if (failed) return Failed;
    printLine(QString::fromUtf8(QJsonDocument(QJsonObject{{"addons", addons}}).toJson(QJsonDocument::Indented)));
    return Ok;
}

int indexRun(const QStringList& args) {
    // "--no-index-update" is read by the data index from the program's arguments.
    for (QString const& a : args) {
        // Case and surrounding blanks are ignored in this check. Any other argument is refused
        // before the index is created, since creating it can already start a run.
        if (a.trimmed().toLower() != QLatin1String("--no-index-update"))
            return usageError(QStringLiteral("index-run [--no-index-update]"));
    }
    ensureRunLogFile();
    CDataIndex* index = CDataIndex::instance();
    QEventLoop loop;
    // The constructor starts a run and emits its first signal before anyone can
    // connect: that run is the one followed here, not a second one after it.
    const bool constructorRun = index->isRunning();
    // Printed by hand in place of the missed signal, so the output begins the same way whichever
    // call started the run.
    if (constructorRun) printSignal(QStringLiteral("initializeDataIndex"));
    // Starts as false, and the later of completed and error sets the final value: a run that ends
    // without either counts as failed.
    bool succeeded = false;
    QObject::connect(index, &CDataIndex::initializeDataIndex,
                     [] { printSignal(QStringLiteral("initializeDataIndex")); });
    QObject::connect(index, &CDataIndex::beginAddonSearch, [] { printSignal(QStringLiteral("beginAddonSearch")); });
    QObject::connect(index, &CDataIndex::completed, [&](bool ok) {
        succeeded = ok;
        printSignal(QStringLiteral("completed"), {boolText(ok)});
    });
    QObject::connect(index, &CDataIndex::endAddonSearch, [] { printSignal(QStringLiteral("endAddonSearch")); });
    QObject::connect(index, &CDataIndex::error, [&](int id, int number, QString const& message) {
        succeeded = false;
        printSignal(QStringLiteral("error"), {QString::number(id), QString::number(number), message});
    });
    // The loop waits for runEnded rather than completed, so signals sent between the two are still
    // printed.
    QObject::connect(index, &CDataIndex::runEnded, &loop, &QEventLoop::quit);
    // Called only after every handler is connected, so no signal of this run is missed.
    if (!constructorRun) index->initialize();
    loop.exec();
    // The window tells why the stored catalogue is in use; so does the tool, beside its
    // signal lines.
    if (index->usesStoredIndex()) {
        // This notice leaves the exit code alone: a run that completed with the stored catalogue
        // still returns Ok.
        const QString why = index->refreshFailure();
        QTextStream err(stderr);
        err << (why.isEmpty() ? QStringLiteral("The add-on catalogue could not be refreshed; the stored one is used.")
                              : why)
            << '\n';
    }
    return succeeded ? Ok : Failed;
}

int backupList(const QStringList& args) {
    const QString usage = QStringLiteral("backup-list ADDONGUID");
    if (args.size() != 1) return usageError(usage);
    // Text that is not a GUID gives a null QUuid, which the next check turns into the usage line.
    const QUuid addon(args.at(0).trimmed());
    if (addon.isNull()) return usageError(usage);
    ensureRunLogFile();
    CBackupConfigSerializer serializer;
    bool failed = false;
    QObject::connect(&serializer, &CSerializerBase::taskError, [&](Exception const& error) {
        failed = true;
        printSignal(QStringLiteral("taskError"), {error.message});
    });
    QObject::connect(&serializer, &CSerializerBase::taskCompleted,
                     [] { printSignal(QStringLiteral("taskCompleted")); });
    // The mapping part stays null because the command is given only an add-on. If the returned
    // variant does not hold such a list, value() yields an empty one and no backup lines are
    // printed.
    QList<AddonBackupInfo*> backups =
        serializer.deserialize(QVariant::fromValue(new MappingGuid{addon, QUuid()})).value<QList<AddonBackupInfo*>>();
    // Newest first; backups with the same date keep the order in which the serializer returned
    // them.
    std::stable_sort(backups.begin(), backups.end(),
                     [](AddonBackupInfo* a, AddonBackupInfo* b) { return a->date > b->date; });
    for (AddonBackupInfo* b : backups) {
        // Tab-separated columns. The path is filled in last, so a percent sign followed by a digit
        // in it is not taken for a placeholder.
        printLine(QStringLiteral("%1\t%2\tcycle=%3\trevision=%4\t%5")
                      .arg(b->name, b->date.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                      .arg(b->cycle)
                      .arg(b->revision)
                      .arg(b->path));
    }
    // The list holds plain pointers that are released here, after the last line that uses them.
    qDeleteAll(backups);
    // Unlike parse-index, an error does not hold back the output: backups that were returned are
    // printed, and the exit code is still Failed.
    return failed ? Failed : Ok;
}

}  // namespace

// The usage texts are repeated in the functions above, so a changed argument has to be edited in
// both places.
void registerDataIndexCommands() {
    registerCommand(QStringLiteral("translate-dir"), QStringLiteral("translate-dir TEXT SIMBIT"), translateDir);
    registerCommand(QStringLiteral("parse-index"), QStringLiteral("parse-index PATH"), parseIndex);
    registerCommand(QStringLiteral("index-run"), QStringLiteral("index-run [--no-index-update]"), indexRun);
    registerCommand(QStringLiteral("backup-list"), QStringLiteral("backup-list ADDONGUID"), backupList);
}

}  // namespace cvtool
