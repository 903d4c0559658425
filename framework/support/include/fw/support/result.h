#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <expected>
#include <string>
#include <utility>

namespace fw {

// What went wrong, for code that must act on it; the message says the rest.
enum class ErrorKind : std::uint8_t {
  other,             // nothing to act on beyond the message
  invalid_argument,  // the input is malformed
  duplicate,         // the input repeats what may appear once (a JSON key, a name)
  not_found,         // what was asked for is not there
  refused,           // the input is well-formed but not allowed (a signature, a target)
  unavailable,       // the service, component or event loop is not there (or no more)
  io,                // the file system, a process or the network failed
  cancelled,         // the application is quitting
};

// The error half of every fallible operation: a message meant for a log line and a kind.
struct Error {
  Error() = default;
  Error(std::string text, ErrorKind error_kind = ErrorKind::other)
      : message(std::move(text)), kind(error_kind) {}

  std::string message;
  ErrorKind kind = ErrorKind::other;
};

template <class T>
using Result = std::expected<T, Error>;

using Status = Result<void>;

// fw::error("cannot open {}", path) -> std::unexpected<Error>, ready to return
// from a function returning Result<T>.
template <class... Args>
[[nodiscard]] std::unexpected<Error> error(fmt::format_string<Args...> format, Args&&... args) {
  try {
    return std::unexpected(Error{fmt::format(format, std::forward<Args>(args)...)});
  } catch (...) {
    return std::unexpected(Error{"(unformattable error message)"});
  }
}

// fw::error(ErrorKind::io, "cannot open {}", path): the same with a kind.
template <class... Args>
[[nodiscard]] std::unexpected<Error> error(ErrorKind kind, fmt::format_string<Args...> format,
                                           Args&&... args) {
  try {
    return std::unexpected(Error{fmt::format(format, std::forward<Args>(args)...), kind});
  } catch (...) {
    return std::unexpected(Error{"(unformattable error message)", kind});
  }
}

// For a message already built.
[[nodiscard]] inline std::unexpected<Error> error_message(std::string message,
                                                          ErrorKind kind = ErrorKind::other) {
  return std::unexpected(Error{std::move(message), kind});
}

}  // namespace fw
