// Bounded waits: a fault fails the test instead of hanging it.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace kestrion::test_support {

// Polls `done` until it holds or the bound passes; false when it never held.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds bound = std::chrono::seconds(10)) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace kestrion::test_support
