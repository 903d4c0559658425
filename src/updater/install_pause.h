// Demo/test builds only: stops the installation at a named step, so that an end-to-end test
// can kill the installed program exactly there and check what the next start finds.
#pragma once

#include <chrono>
#include <string_view>

#include "fw/updater/install.h"

namespace kestrion::updater {

// The step to stop at: "unpack" (after the first member written), "sync", "swap" or
// "clean-up" (the names of fw::updater::install_step_name).
inline constexpr const char* INSTALL_PAUSE_STEP_VARIABLE = "KESTRION_TEST_INSTALL_PAUSE_AT";
// Which beginning of the step stops it (a count from 1; the unpack step begins after each
// member): unset or not a positive number, the first.
inline constexpr const char* INSTALL_PAUSE_COUNT_VARIABLE = "KESTRION_TEST_INSTALL_PAUSE_COUNT";
// The file the installer writes the step's name to when it stops there; the installation goes
// on once the file is gone, or after INSTALL_PAUSE_LIMIT.
inline constexpr const char* INSTALL_PAUSE_FILE_VARIABLE = "KESTRION_TEST_INSTALL_PAUSE_FILE";
inline constexpr std::chrono::seconds INSTALL_PAUSE_LIMIT{60};

// The options of the installation at close: in demo builds, stopped where the two variables
// above say; otherwise, and in every other build, the defaults.
[[nodiscard]] fw::updater::InstallOptions install_options_from_environment();

}  // namespace kestrion::updater
