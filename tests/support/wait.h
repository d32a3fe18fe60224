// Waiting for a condition instead of for a time: a test polls what it waits for (a
// window, a file, a process's end, a page's text) and goes on as soon as it holds; the
// bound only ends a test that is stuck, and the caller says what did not happen.
#pragma once
#include <chrono>
#include <thread>

namespace testsupport {

// Longer than anything a test waits for takes on a loaded machine; reached only when
// what is waited for never comes.
constexpr int WaitBoundMs = 60000;
// Between two looks at the condition.
constexpr int WaitPollMs = 10;

// Polls holds() until it returns true (true) or boundMs have passed (false).
template <class Holds>
bool WaitUntil(Holds holds, int boundMs = WaitBoundMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
  for (;;) {
    if (holds()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(WaitPollMs));
  }
}

}  // namespace testsupport
