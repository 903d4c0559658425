// The demo builds' shorter first update check: a test may shorten the wait, never lengthen
// it, and a value the variable does not take leaves the default with a Warn.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "build_settings.h"
#include "fw/support/log.h"
#include "test_support/log_capture.h"
#include "test_support/temp_dir.h"
#include "updater/first_check_delay.h"

namespace kestrion::updater {
namespace {

using std::chrono::milliseconds;

TEST(FirstCheckDelay, TheVariableShortensTheFirstWaitOnlyInDemoBuilds) {
  struct Case {
    std::optional<std::string> value;
    milliseconds first;
    bool warned;
  };
  const milliseconds full = FIRST_CHECK_DELAY;
  const Case cases[] = {{std::nullopt, full, false},
                        {"1500", milliseconds(1500), false},
                        {"0", milliseconds(0), false},
                        {"8000", full, false},
                        {"8001", full, true},
                        {"-1", full, true},
                        {"", full, true},
                        {"12x", full, true},
                        {" 5", full, true},
                        {"99999999999999999999", full, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    test_support::LogCapture log;
    test_support::ScopedEnv variable(FIRST_CHECK_DELAY_VARIABLE, c.value);
    const LoopDelays delays = loop_delays_from_environment();
    EXPECT_EQ(delays.interval, CHECK_INTERVAL);
    if constexpr (settings::DEMO) {
      EXPECT_EQ(delays.first, c.first);
      EXPECT_EQ(log.contains(fw::log::Level::Warn, "kestrion_desktop_lib::updater", "refusée"), c.warned);
    } else {
      EXPECT_EQ(delays.first, full);
    }
  }
}

}  // namespace
}  // namespace kestrion::updater
