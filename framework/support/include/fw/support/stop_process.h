// The one way a process ends at once: for failures nothing can recover from, and for an end
// that can no longer go through the event loop.
#pragma once

#include <string_view>

namespace fw {

inline constexpr int FATAL_EXIT_CODE = 101;

// Logs `reason` (Error, target "fw"), writes it and a newline to standard error, flushes every
// stream and ends the process with `code`, without running static destructors under live
// threads.
[[noreturn]] void stop_process(std::string_view reason, int code = FATAL_EXIT_CODE) noexcept;

}  // namespace fw
