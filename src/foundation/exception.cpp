/*
 * Lets both error types travel through queued signals, registering them once per process.
 */
#include "foundation/exception.h"

#include <mutex>

void registerFoundationMetaTypes() {
    static std::once_flag once;
    std::call_once(once, [] {
        qRegisterMetaType<Exception>("Exception");
        qRegisterMetaType<RequestFailure>("RequestFailure");
    });
}
