// Writes a whole buffer to a file descriptor, across short writes and interruptions.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <span>

#include "fw/support/result.h"

namespace fw::updater::detail {

// The error is the system's text for errno ("No space left on device", ...).
[[nodiscard]] inline Status write_all(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return error("{}", std::strerror(errno));
    }
    done += static_cast<std::size_t>(wrote);
  }
  return {};
}

}  // namespace fw::updater::detail
