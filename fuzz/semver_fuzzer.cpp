// Semantic versions. The first byte splits the rest into two texts a and b:
//  - an accepted version prints as exactly the text it was read from (the reader is strict);
//  - precedence is reflexive and antisymmetric, and equal versions have equal precedence;
//  - a pre-release comes before the same version without one.
#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

#include "check.h"
#include "fw/support/semver.h"

namespace {

std::optional<fw::SemVer> read(std::string_view text, std::string_view input) {
  const auto parsed = fw::SemVer::parse(text);
  if (!parsed) return std::nullopt;
  std::optional<fw::SemVer> version = *parsed;
  fuzz::check(version->to_string() == text, "a version does not print as it was read", input);
  fuzz::check(version->compare(*version) == std::weak_ordering::equivalent, "precedence is not reflexive",
              input);
  if (!version->pre_release.empty()) {
    fw::SemVer release = *version;
    release.pre_release.clear();
    fuzz::check(*version < release, "a pre-release does not come before its release", input);
  }
  return version;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (size == 0) return 0;
  const std::size_t split = 1 + data[0] % size;
  const auto a = read(input.substr(1, split - 1), input);
  const auto b = read(input.substr(split), input);
  if (a && b) {
    const auto ab = a->compare(*b);
    const auto ba = b->compare(*a);
    fuzz::check((ab < 0) == (ba > 0) && (ab == 0) == (ba == 0), "precedence is not antisymmetric", input);
    if (*a == *b) fuzz::check(ab == 0, "equal versions differ in precedence", input);
  }
  return 0;
}
