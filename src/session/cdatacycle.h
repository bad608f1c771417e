#pragma once

#include <QAtomicPointer>
#include <QString>
#include <QVariant>

#include "foundation/requestfailure.h"
#include "session/cprogramstate.h"
#include "session/cycleinfo.h"

// Holds the current AIRAC cycle for the whole run; fetches it on a web-service thread.
class CDataCycle : public CProgramState {
    Q_OBJECT
public:
    static CDataCycle* instance();
    ~CDataCycle() override;

    // Both start one new fetch; the outcome is completed(1) or error(1, errorNumber, message).
    void initialize() override;
    void updateCycle();

    // Whether a fetch is on its way (its outcome not yet signalled).
    bool isFetching() const { return m_fetchesUnderWay > 0; }

    // The held cycle, or null before the first successful fetch. Owned here; valid
    // until the next successful fetch replaces it.
    CycleInfo* currentCycle() const { return m_currentCycle; }

signals:
    void completed(int webServiceId);
    // failure: why, beside Qt's error number.
    void error(int webServiceId, int errorNumber, QString message, RequestFailure failure);

private:
    explicit CDataCycle(QObject* parent);
    void tryGetCurrentCycle();

    CycleInfo* m_currentCycle = nullptr;
    int m_fetchesUnderWay = 0;
    static QAtomicPointer<CDataCycle> m_instance;
};
