// Results of the generators: a value, or the message the build fails with.
#pragma once

#include <expected>
#include <string>

namespace kestrion::codegen {

template <class T>
using Expected = std::expected<T, std::string>;

inline std::unexpected<std::string> fail(std::string message) {
  return std::unexpected(std::move(message));
}

}  // namespace kestrion::codegen
