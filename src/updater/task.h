// The background task that finds, downloads, verifies and stages updates.
#pragma once

#include <chrono>
#include <functional>

#include "fw/app.h"
#include "fw/support/semver.h"
#include "fw/updater/updater.h"

namespace kestrion::updater {

inline constexpr std::chrono::seconds FIRST_CHECK_DELAY{8};
inline constexpr std::chrono::seconds CHECK_INTERVAL{14'400};

// Test mode: any value, an empty one included, makes every announced version acceptable.
inline constexpr const char* UPDATE_ALWAYS_VARIABLE = "KESTRION_UPDATE_ALWAYS";
// A manifest URL asked instead of the configured endpoints.
inline constexpr const char* UPDATE_ENDPOINT_VARIABLE = "KESTRION_UPDATE_ENDPOINT";

struct LoopDelays {
  std::chrono::steady_clock::duration first = FIRST_CHECK_DELAY;
  // Measured from the end of a cycle, however long it took.
  std::chrono::steady_clock::duration interval = CHECK_INTERVAL;
};

// Runs `task` once `delay` has passed.
using Scheduler = std::function<void(std::chrono::steady_clock::duration delay, std::function<void()> task)>;
using Cycle = std::function<void(const fw::AppHandle& app)>;

// What the loop uses; tests replace them (a fake clock, a cycle of their own).
struct LoopHooks {
  Scheduler schedule;  // empty: the application runtime's timer
  Cycle cycle;         // empty: check_and_stage
};

// Removes what an update cut short by a kill left next to the running installation, on the
// runtime; then schedules the cycles there and returns at once. The cycles go on for the
// life of the runtime, whatever each one's outcome, an exception included.
void update_loop(const fw::AppHandle& app, LoopDelays delays = {}, LoopHooks hooks = {});

// One cycle: check, download, verify and stage. Blocking: runs on a blocking thread of the runtime.
// Its outcome shows only in the log and in the update state.
void check_and_stage(const fw::AppHandle& app);

// The comparator of the test mode: every announced release is an update.
bool accept_any_version(const fw::SemVer& running, const fw::updater::RemoteRelease& release);

}  // namespace kestrion::updater
