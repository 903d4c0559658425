// The title-bar watcher: a background thread that every WATCH_INTERVAL lays the web views
// out again when the bar height has changed, and has the title-bar state refreshed.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

#include "fw/app.h"

namespace kestrion::chrome {

inline constexpr std::chrono::nanoseconds WATCH_INTERVAL = std::chrono::milliseconds(250);

using Sleep = std::function<void(std::chrono::nanoseconds)>;

// The thread's body; returns at the first post the event loop refuses. `max_ticks` bounds
// the loop for tests (0: no bound).
void watch_loop(const fw::AppHandle& app, const Sleep& sleep, std::size_t max_ticks = 0);

// The thread's entry: watch_loop with real sleeps, for the life of the application.
void chrome_watcher(fw::AppHandle app);

}  // namespace kestrion::chrome
