/*
 * Sends one launch to a running instance over its Unix socket and waits for the acknowledgement.
 * The result is false when nothing listens there, true once the exact acknowledgement bytes come
 * back, and an error in every other case.
 */
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <cstring>

#include "fw/components/single_instance.h"
#include "fw/support/unique_fd.h"
#include "single_instance_wire.h"
#include "socket_io.h"

namespace fw::single_instance {

using fw::UniqueFd;

// The convenience overload carries no activation token.
Result<bool> hand_over(const std::filesystem::path& socket_path, const std::vector<std::string>& args,
                       std::string_view cwd, std::chrono::milliseconds timeout) {
  return hand_over(socket_path, Launch{args, std::string(cwd), {}}, timeout);
}

Result<bool> hand_over(const std::filesystem::path& socket_path, const Launch& launch,
                       std::chrono::milliseconds timeout) {
  auto address = component_support::unix_address(socket_path);
  if (!address) return std::unexpected(address.error());
  std::string frame = encode_message(launch);
  // The limit applies to the body, hence the header is subtracted. An oversized launch is
  // re-encoded from its fitted, trimmed form.
  if (frame.size() - wire::HEADER_BYTES > MAX_MESSAGE_BYTES)
    frame = encode_message(fit_to_message(launch).launch);

  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return fw::error("cannot create a socket: {}", std::strerror(errno));
  // connect() on a Unix socket with a full backlog waits up to the send time-out.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
  timeval tv{};
  tv.tv_sec = seconds.count();
  tv.tv_usec = static_cast<suseconds_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(timeout - seconds).count());
  ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);

  int rc = 0;
  do {
    // A connect interrupted by a signal is retried.
    rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
  } while (rc != 0 && errno == EINTR);
  // ENOENT and ECONNREFUSED give false, meaning nobody listens. Any other connect error is a real
  // failure.
  if (rc != 0) {
    // No socket, or the file of a run that ended without removing it.
    if (errno == ENOENT || errno == ECONNREFUSED) return false;
    return fw::error("cannot reach the running instance at {}: {}", socket_path.string(),
                     std::strerror(errno));
  }

  // The deadline is counted from after the connect, so connecting, then writing and reading, can
  // take up to twice the timeout in all.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  if (auto sent = component_support::write_all(fd.get(), frame, deadline); !sent)
    return fw::error("hand-over to the running instance failed: {}", sent.error().message);
  char ack[wire::ACK.size()];
  auto got = component_support::read_until_full(fd.get(), ack, sizeof ack, deadline);
  if (!got) return fw::error("the running instance did not answer: {}", got.error().message);
  // A short read or different bytes both count as a refusal.
  if (*got != sizeof ack || std::string_view(ack, sizeof ack) != wire::ACK)
    return fw::error("the running instance did not take the launch");
  return true;
}

}  // namespace fw::single_instance
