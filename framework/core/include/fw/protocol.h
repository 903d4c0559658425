// Custom URI-scheme protocols: a handler receives each request with a one-shot responder
// and may answer later, from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace fw {

class AppHandle;

using Headers = std::vector<std::pair<std::string, std::string>>;

struct UriSchemeRequest {
  std::string method;  // "GET" when the engine does not say
  std::string uri;
  Headers headers;
  std::string body;
};

struct UriSchemeResponse {
  int status = 200;
  Headers headers;  // in the order they are sent
  // Body: either borrowed static bytes (no copy) or owned bytes.
  std::span<const std::uint8_t> static_body;
  std::string owned_body;
  bool body_is_static = false;

  static UriSchemeResponse from_static(int status, Headers headers, std::span<const std::uint8_t> body);
  static UriSchemeResponse from_owned(int status, Headers headers, std::string body);
  std::span<const std::uint8_t> body() const noexcept;
};

// Answers one request exactly once; answering twice, or dropping it unanswered, is
// turned into a single 500 answer by the framework.
class UriSchemeResponder {
 public:
  explicit UriSchemeResponder(std::function<void(UriSchemeResponse)> send);
  UriSchemeResponder(UriSchemeResponder&&) noexcept;
  UriSchemeResponder& operator=(UriSchemeResponder&&) noexcept;
  UriSchemeResponder(const UriSchemeResponder&) = delete;
  UriSchemeResponder& operator=(const UriSchemeResponder&) = delete;
  ~UriSchemeResponder();

  void respond(UriSchemeResponse response);

 private:
  std::function<void(UriSchemeResponse)> send_;
};

struct UriSchemeContext;  // defined in app.h (holds the AppHandle and the web view label)

}  // namespace fw
