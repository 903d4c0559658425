#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fw/support/result.h"

namespace fw {

// A Semantic Versioning 2.0.0 version, parsed strictly (no "v" prefix, no
// leading zeros, no empty identifiers).
struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers after '-'
  std::vector<std::string> build;        // dot-separated identifiers after '+'

  [[nodiscard]] static Result<SemVer> parse(std::string_view text);
  [[nodiscard]] std::string to_string() const;

  // Precedence: build metadata is ignored, so 1.0.0+a and 1.0.0+b are
  // equivalent but not equal.
  [[nodiscard]] std::weak_ordering compare(const SemVer& other) const noexcept;

  friend std::weak_ordering operator<=>(const SemVer& a, const SemVer& b) noexcept { return a.compare(b); }
  // Equality of every field, build metadata included.
  friend bool operator==(const SemVer& a, const SemVer& b) = default;
};

}  // namespace fw
