// The background task that finds, downloads, verifies and stages updates.
#pragma once

#include <chrono>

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

// Schedules the cycles on the application's async runtime and returns at once; the
// cycles go on for the life of the runtime.
void update_loop(const fw::AppHandle& app, LoopDelays delays = {});

// One cycle: check, download, verify and stage. Blocking: runs on a worker of the runtime.
// Its outcome shows only in the log and in the update state.
void check_and_stage(const fw::AppHandle& app);

// The comparator of the test mode: every announced release is an update.
bool accept_any_version(const fw::SemVer& running, const fw::updater::RemoteRelease& release);

}  // namespace kestrion::updater
