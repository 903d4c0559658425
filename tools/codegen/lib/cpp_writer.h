// Writing generated C++ source.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "expected.h"

namespace kestrion::codegen {

// A C++ string literal holding exactly `text` (octal escapes, so no escape runs on).
std::string cpp_literal(std::string_view text);

// The bytes as a brace-enclosed initialiser list body, sixteen a line.
std::string cpp_byte_list(std::span<const std::uint8_t> bytes);

// Writes `content` to `path` atomically (fw::write_file_atomically), mode 0644 less the umask.
Expected<void> write_file_atomically(const std::string& path, std::string_view content);

}  // namespace kestrion::codegen

#include <map>
#include <vector>

namespace kestrion::codegen {

// Emits each distinct list of strings once, as "constexpr std::string_view sN[]", and
// hands out the name to refer to it ("{}" for an empty list).
class StringListPool {
 public:
  std::string refer(const std::vector<std::string>& list);
  const std::string& definitions() const noexcept { return definitions_; }

 private:
  std::map<std::vector<std::string>, std::string> names_;
  std::string definitions_;
};

}  // namespace kestrion::codegen
