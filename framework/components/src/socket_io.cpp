/*
 * Performs reads and writes on a Unix stream socket that are bounded by one steady-clock deadline,
 * and builds a filesystem socket address. wait_for polls with whatever time is left.
 * read_until_full and write_all call it before every recv or send, so the deadline limits the
 * whole transfer rather than each step.
 */
#include "socket_io.h"

#include <poll.h>

#include <cerrno>
#include <cstring>

namespace fw::component_support {
namespace {

// Waits for `events`; false when the deadline passed.
Result<bool> wait_for(int fd, short events, Deadline deadline) {
  // The time left is recomputed on every round, so retries after EINTR or a timed-out poll never
  // run past the deadline. Less than one whole millisecond left counts as expired.
  while (true) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fw::error("poll failed: {}", std::strerror(errno));
    }
    // A positive count may also mean an error or hang-up reported by poll; the following recv or
    // send then reports it.
    if (n > 0) return true;
  }
}

}  // namespace

Result<std::size_t> read_until_full(int fd, char* buffer, std::size_t size, Deadline deadline) {
  std::size_t got = 0;
  while (got < size) {
    auto ready = wait_for(fd, POLLIN, deadline);
    if (!ready) return std::unexpected(ready.error());
    if (!*ready) return fw::error("timed out after {} of {} bytes", got, size);
    // MSG_DONTWAIT keeps recv from blocking if the readiness was spurious; EAGAIN then goes back
    // to polling.
    const ssize_t n = ::recv(fd, buffer + got, size - got, MSG_DONTWAIT);
    // The peer closed, so the short count is returned. For example, a close after 2 of 4 header
    // bytes returns 2, and the caller must compare the count with size.
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return fw::error("read failed: {}", std::strerror(errno));
    }
    got += static_cast<std::size_t>(n);
  }
  return got;
}

Status write_all(int fd, std::string_view data, Deadline deadline) {
  while (!data.empty()) {
    auto ready = wait_for(fd, POLLOUT, deadline);
    if (!ready) return std::unexpected(ready.error());
    if (!*ready) return fw::error("timed out with {} bytes unsent", data.size());
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of SIGPIPE. After a partial
    // send, only the bytes actually sent are removed.
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return fw::error("write failed: {}", std::strerror(errno));
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Result<sockaddr_un> unix_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  // A leading NUL would name an abstract socket; filesystem paths only.
  if (text.empty() || text.find('\0') != std::string::npos) return fw::error("invalid socket path");
  // The path must leave room for the terminating NUL; with the 108-byte sun_path used on Linux,
  // that allows at most 107 bytes.
  if (text.size() >= sizeof address.sun_path)
    return fw::error("socket path {} is longer than {} bytes", text, sizeof address.sun_path - 1);
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

}  // namespace fw::component_support
