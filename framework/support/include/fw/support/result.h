#pragma once

#include <fmt/format.h>

#include <expected>
#include <string>
#include <utility>

namespace fw {

// The error half of every fallible operation: a message meant for a log line.
struct Error {
  std::string message;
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

// For a message already built.
[[nodiscard]] inline std::unexpected<Error> error_message(std::string message) {
  return std::unexpected(Error{std::move(message)});
}

}  // namespace fw
