// Start-up failures that nothing can recover from end the process with a message.
#pragma once

#include <string_view>

#include "fw/support/stop_process.h"

namespace kestrion::base {

inline constexpr int FATAL_EXIT_CODE = fw::FATAL_EXIT_CODE;

// The framework's stop_process: the message logged and written to standard error, then the
// process ends with FATAL_EXIT_CODE, without running static destructors under live threads.
using fw::stop_process;

}  // namespace kestrion::base
