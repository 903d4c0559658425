/*
 * Flushes output, writes the message to standard error, then exits.
 */
#include "base/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace kestrion::base {

void stop_process(std::string_view message) noexcept {
  std::fflush(stdout);
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  // _Exit skips atexit handlers and static destructors.
  std::_Exit(FATAL_EXIT_CODE);
}

}  // namespace kestrion::base
