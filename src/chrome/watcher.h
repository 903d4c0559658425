// The title-bar watcher: a background thread that every WATCH_INTERVAL lays the web views
// out again when the bar height has changed, and has the title-bar state refreshed.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <stop_token>

#include "fw/app.h"

namespace kestrion::chrome {

inline constexpr std::chrono::nanoseconds WATCH_INTERVAL = std::chrono::milliseconds(250);

// The pause before each tick; false when the application is ending.
using Sleep = std::function<bool(std::chrono::nanoseconds)>;

// The loop's body; returns at the first post the event loop refuses, or when a pause
// answers false. `max_ticks` bounds the loop for tests (0: no bound).
void watch_loop(const fw::AppHandle& app, const Sleep& sleep, std::size_t max_ticks = 0);

// The loop's entry: watch_loop with the runtime's sleeps, until the runtime stops it.
void chrome_watcher(const fw::AppHandle& app, const std::stop_token& stop);

}  // namespace kestrion::chrome
