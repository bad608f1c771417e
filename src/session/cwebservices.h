#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "foundation/requestfailure.h"
#include "session/cycleinfo.h"
#include "session/dataindexinfo.h"

// Ids of the web-service results (first argument of workCompleted / errorReceived).
enum EWebServiceId : int {
    CurrentCycleService = 1,
    DataIndexService = 256,
};

// A payload type of a result family that nothing produces; kept so the relay exists.
struct CNavdataHelper {};
Q_DECLARE_METATYPE(CNavdataHelper)

// Front for the web-service calls that need no session. Each call runs its request in
// a QThread of its own and re-emits the result on this object's thread. The caller
// connects to the signals before or right after the call; results always arrive later.
class CWebServices : public QObject {
    Q_OBJECT
public:
    explicit CWebServices(QObject* parent = nullptr);
    // Winds down calls still under way (windDown).
    ~CWebServices() override;

    // Ends the calls still under way: each call's thread is asked to quit and waited
    // for, also one that is only finishing, so that nothing of a call outlives this and
    // no thread object is destroyed while its thread runs.
    void windDown();
    // windDown for every front below the application object. Runs by itself first thing
    // as the application object goes (before main returns): a call's thread that ends
    // while the application is already being taken apart leaves its objects behind.
    static void windDownAll();

    // Result: workCompleted(1, 0, CycleInfo) or errorReceived(1, networkError, "", failure).
    void getCurrentAIRACCycle();
    // Result: workCompleted(256, 0, DataIndexInfo*) - the receiver takes it over and
    // deletes it - or errorReceived(256, networkError, "", failure).
    void getVURIndex();
    // Sends nothing: the worker offers no such request.
    void getSupportedPlugins();

signals:
    void workCompleted(int webServiceId, int errorCode, QVariant data);
    void workCompletedVAZUridInfo(int webServiceId, int errorCode, CNavdataHelper data);
    // failure: why, beside Qt's error number.
    void errorReceived(int webServiceID, int errorCode, QString description, RequestFailure failure);
    void addonListChanged(QStringList added, QStringList removed);

public slots:
    void onDoneVAZUridInfoReceived(int webServiceId, int errorCode, CNavdataHelper data);
    void onAddonListChangedReceived(QStringList added, QStringList removed);

private:
    void startWorker(const char* startSlot, bool relayAddonList, const QString& function, const QString& message,
                     const QString& receivedMessage);
};

// Registers CycleInfo, DataIndexInfo* and the network error type for queued use; safe
// to call more than once.
void registerSessionMetaTypes();
