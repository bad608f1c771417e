#pragma once

#include <functional>

namespace cvtest {

// For test code on a thread without an event loop (a test task's run(), a helper
// thread): sleeps in short steps until `done` holds. False when `timeoutMs` passed
// first, so that a test gone wrong ends instead of hanging.
bool sleepUntil(std::function<bool()> const& done, int timeoutMs);

}  // namespace cvtest
