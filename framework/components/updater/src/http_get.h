// One HTTPS GET with libcurl, the body collected in memory up to a limit.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "fw/runtime.h"
#include "fw/support/result.h"

namespace fw::updater::detail {

struct HttpGet {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string user_agent;
  std::chrono::seconds connect_timeout{30};
  // The transfer fails when no byte arrives for this long.
  std::chrono::seconds stall_timeout{30};
  std::chrono::seconds total_timeout{30};
  std::size_t max_body = 0;
  // Set: the body goes here piece by piece instead of into HttpAnswer::body; an error ends
  // the transfer and is the request's error.
  std::function<Status(std::span<const std::uint8_t>)> on_body;
  // Asks for the body as stored ("Accept-Encoding: identity") and hands it over exactly as
  // received, whatever Content-Encoding the server claims.
  bool identity_encoding = false;
  std::optional<std::filesystem::path> extra_ca_file;
  Runtime::StopFlag cancel;  // true: abort the transfer
};

struct HttpAnswer {
  long status = 0;
  std::vector<std::uint8_t> body;
};

// A transport failure is an error; any HTTP status is an answer.
[[nodiscard]] Result<HttpAnswer> http_get(const HttpGet& request);

}  // namespace fw::updater::detail
