// The framework's HTTPS client (libcurl): one request at a time, https only, every option
// checked, connect, total and low-speed time-outs, a cap on the body and a cancel flag that
// is looked at every few tens of milliseconds. Blocking: call it from a blocking task of the
// runtime (Runtime::spawn_blocking), never from the UI thread or a worker.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "fw/support/result.h"

namespace fw::https {

// How the answer's encoding is asked for.
enum class Encoding : std::uint8_t {
  unstated,  // no Accept-Encoding header; the body as sent
  any,       // every encoding libcurl decodes, decoded on the way
  identity,  // "Accept-Encoding: identity", and the body kept exactly as received whatever
             // Content-Encoding the server claims
};

// How the certificate authority file is used.
enum class CaUse : std::uint8_t {
  extra,  // trusted besides the system's CA directory (CURLOPT_CAINFO only)
  only,   // the only trusted authority
};

struct Request {
  std::string url;
  // Set: a POST of this body; unset: a GET.
  std::optional<std::string> post_body;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string user_agent;  // empty: none
  Encoding encoding = Encoding::unstated;
  // Redirects are followed (to https only) up to this many; 0: not followed.
  long max_redirects = 0;
  std::chrono::milliseconds connect_timeout{30'000};
  // From the start of the connection until the body has been read whole.
  std::chrono::milliseconds total_timeout{30'000};
  // The transfer fails when fewer than `low_speed_bytes` a second arrive on average for
  // `low_speed_time`; 0 bytes: no such check.
  std::size_t low_speed_bytes = 0;
  std::chrono::seconds low_speed_time{30};
  // The largest body taken; a longer one ends the transfer with ErrorKind::refused.
  std::size_t max_body = 0;
  // Set: the body goes here piece by piece instead of into Reply::body; an error ends the
  // transfer and is the request's error.
  std::function<Status(std::span<const std::uint8_t>)> on_body;
  std::optional<std::filesystem::path> ca_file;
  CaUse ca_use = CaUse::extra;
  // When set and true, the transfer ends within a few tens of milliseconds with
  // ErrorKind::cancelled.
  std::shared_ptr<const std::atomic<bool>> cancel;
};

struct Reply {
  long status = 0;  // 0: no answer head arrived
  std::vector<std::uint8_t> body;
  // How the transfer ended. On failure `status` and `body` hold what had arrived. Kinds:
  // cancelled, refused (body over max_body, or on_body's own kind), io (connection, TLS,
  // time-out, too slow), unavailable (libcurl could not start or refused an option).
  Status outcome;
};

// Performs the request. Any HTTP status is an answer: only the transfer can fail.
[[nodiscard]] Reply perform(const Request& request);

}  // namespace fw::https
