#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QThread>
#include <QUuid>

#include "cvtool.h"
#include "dataindex/caddonsearcher.h"
#include "dataindex/cdataindexserializer.h"
#include "dataindex/indexinfo.h"
#include "foundation/cioutils.h"
#include "foundation/ctranslator.h"

namespace cvtool {

namespace {

const QString kScanUsage = QStringLiteral("scan");

// Reads the local "data.index" into a supported catalogue of our own, the way the data
// index does (a later record of one add-on replaces an earlier one). False when the
// file cannot be read.
bool readSupportedCatalogue(const QString& path, QMap<QUuid, IndexInfo*>* catalogue) {
    bool ok = true;
    CDataIndexSerializer reader(nullptr);
    QObject::connect(&reader, &CDataIndexSerializer::addonFound, [catalogue](IndexInfo* addon) {
        if (!addon) return;
        delete catalogue->value(addon->guid, nullptr);
        catalogue->insert(addon->guid, addon);
    });
    QObject::connect(&reader, &CDataIndexSerializer::taskError, [&ok](Exception error) {
        ok = false;
        printSignal(QStringLiteral("taskError"), {QString::number(error.code), error.message});
    });
    reader.deserialize(QVariant(path));
    return ok;
}

int runScan(const QStringList& args) {
    if (!args.isEmpty()) return usageError(kScanUsage);
    registerDataIndexMetaTypes();

    const QString indexPath = CIOUtils::Path::defaultDataIndexPath();
    if (!QFileInfo(indexPath).isFile()) {
        printLine(QStringLiteral("no data index at %0").arg(indexPath));
        return Failed;
    }
    QMap<QUuid, IndexInfo*> catalogue;
    if (!readSupportedCatalogue(indexPath, &catalogue)) {
        qDeleteAll(catalogue);
        return Failed;
    }

    // The scan runs on a thread of its own, as in the program; its signals come back
    // here through queued connections and are printed in order.
    QThread thread;
    auto* searcher = new CAddonSearcher(nullptr);
    searcher->setSupportedAddons(&catalogue);
    searcher->moveToThread(&thread);

    bool completed = false;
    QObject context;
    QObject::connect(searcher, &CAddonSearcher::searchStarted, &context,
                     [](const QString& name, const QString& simulator) {
                         printSignal(QStringLiteral("searchStarted"), {name, simulator});
                     });
    QObject::connect(searcher, &CAddonSearcher::addonFound, &context, [](IndexInfo* addon, int simulator) {
        // The find is ours: print it and let it go. The folder is stored with doubled
        // separators, as every folder read from an index file; shown cleaned.
        QString folder;
        if (addon && !addon->paths.isEmpty()) folder = QDir::cleanPath(addon->paths.first()->path);
        printSignal(QStringLiteral("addonFound"),
                    {addon ? addon->name : QString(), CTranslator::translateSimulator(simulator), folder});
        delete addon;
    });
    QObject::connect(searcher, &CAddonSearcher::searchCompleted, &context, [&completed, &thread](bool succeed) {
        completed = succeed;
        printSignal(QStringLiteral("searchCompleted"), {boolText(succeed)});
        thread.quit();
        QCoreApplication::quit();
    });
    QObject::connect(&thread, &QThread::started, searcher, &CAddonSearcher::search);

    thread.start();
    QCoreApplication::exec();
    thread.wait();
    delete searcher;
    qDeleteAll(catalogue);
    return completed ? Ok : Failed;
}

}  // namespace

void registerScanCommands() {
    registerCommand(QStringLiteral("scan"), kScanUsage, runScan);
}

}  // namespace cvtool
