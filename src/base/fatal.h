// Start-up failures that nothing can recover from end the process with a message.
#pragma once

#include <string_view>

namespace kestrion::base {

inline constexpr int FATAL_EXIT_CODE = 101;

// Writes the message and a newline to standard error and ends the process with
// FATAL_EXIT_CODE, without running static destructors under live threads.
[[noreturn]] void stop_process(std::string_view message) noexcept;

}  // namespace kestrion::base
