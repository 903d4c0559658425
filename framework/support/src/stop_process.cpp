/*
 * Ends the process at once with the given code after logging the reason and also writing it to
 * standard error.
 */
#include "fw/support/stop_process.h"

#include <cstdio>
#include <cstdlib>

#include "fw/support/log.h"

namespace fw {

void stop_process(std::string_view reason, int code) noexcept {
  try {
    log::error("fw", "{}", reason);
  } catch (...) {
    // Standard error below still says it.
  }
  std::fflush(stdout);
  std::fwrite(reason.data(), 1, reason.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(nullptr);
  // _Exit skips atexit handlers and static destructors.
  std::_Exit(code);
}

}  // namespace fw
