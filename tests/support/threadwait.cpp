/*
 * Polls the condition with 5 ms sleeps, testing it at least once even with a zero timeout.
 */
#include "threadwait.h"

#include <QElapsedTimer>
#include <QThread>

namespace cvtest {

bool sleepUntil(std::function<bool()> const& done, int timeoutMs) {
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > timeoutMs) return false;
        QThread::msleep(5);
    }
    return true;
}

}  // namespace cvtest
