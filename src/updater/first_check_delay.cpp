/*
 * In demo builds, reads a shorter first-check delay from the environment and accepts only whole,
 * non-negative milliseconds up to FIRST_CHECK_DELAY. In other builds, and for any value it
 * refuses, the default LoopDelays are returned.
 */
#include "updater/first_check_delay.h"

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "build_settings.h"
#include "fw/support/log.h"

namespace kestrion::updater {

namespace {
constexpr std::string_view TARGET = "kestrion_desktop_lib::updater";
}  // namespace

LoopDelays loop_delays_from_environment() {
  LoopDelays delays;
  if constexpr (settings::DEMO) {
    const char* raw = std::getenv(FIRST_CHECK_DELAY_VARIABLE);
    if (raw == nullptr) return delays;
    const std::string_view text(raw);
    std::int64_t millis = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), millis);
    const auto wanted = std::chrono::milliseconds(millis);
    // Example: "250" is accepted. "250ms" is refused because parsing stops before the suffix; "-5"
    // parses but is negative; "" and out-of-range numbers fail too.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || millis < 0 ||
        wanted > FIRST_CHECK_DELAY) {
      fw::log::warn(TARGET, "{} refusée: {}", FIRST_CHECK_DELAY_VARIABLE, text);
      return delays;
    }
    fw::log::info(TARGET, "premier contrôle de mise à jour après {} ms (essai)", millis);
    delays.first = wanted;
  }
  return delays;
}

}  // namespace kestrion::updater
