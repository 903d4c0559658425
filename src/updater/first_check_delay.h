// Demo/test builds only: a shorter wait before the first update check, so that the
// end-to-end tests of updates do not wait the whole delay at every start.
#pragma once

#include "updater/task.h"

namespace kestrion::updater {

// Whole milliseconds, from 0 up to FIRST_CHECK_DELAY: a test may only shorten the wait.
inline constexpr const char* FIRST_CHECK_DELAY_VARIABLE = "KESTRION_TEST_FIRST_CHECK_MS";

// The update loop's delays: in demo builds, the first one as the variable above says (a
// value it does not take leaves the default, with a Warn); in every other build, and when
// the variable is not set, the defaults.
[[nodiscard]] LoopDelays loop_delays_from_environment();

}  // namespace kestrion::updater
