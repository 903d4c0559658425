/*
 * Parses, prints and orders semantic versions of the form MAJOR.MINOR.PATCH with optional
 * dot-separated pre-release and build identifiers. Parsing peels off the build part first, then
 * the pre-release part, then checks the three numbers. Ordering compares the numbers, then the
 * pre-release identifiers, and ignores build metadata entirely.
 */
#include "fw/support/semver.h"

#include <fmt/ranges.h>

#include <algorithm>
#include <charconv>

namespace fw {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

bool is_numeric(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), is_digit);
}

Result<std::uint64_t> parse_number(std::string_view part, std::string_view what) {
  if (!is_numeric(part)) return error("{} version is not a number: \"{}\"", what, part);
  // A lone 0 is allowed but 01 is not; digits that overflow 64 bits make from_chars fail and are
  // reported as too large.
  if (part.size() > 1 && part.front() == '0')
    return error("{} version has a leading zero: \"{}\"", what, part);
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (ec != std::errc{} || end != part.data() + part.size())
    return error("{} version is too large: \"{}\"", what, part);
  return value;
}

// Splits on '.', checking each identifier's characters; numeric pre-release
// identifiers may not have leading zeros (build identifiers may).
Result<std::vector<std::string>> parse_identifiers(std::string_view text, bool pre_release) {
  std::vector<std::string> out;
  const std::string_view what = pre_release ? "pre-release" : "build metadata";
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    const std::string_view id =
        text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // Catches empty parts, as in 1.2.3- or 1.2.3-a..b, because the text after the last dot is
    // always taken as one more identifier.
    if (id.empty()) return error("empty {} identifier", what);
    if (!std::all_of(id.begin(), id.end(), is_identifier_char))
      return error("invalid character in {} identifier \"{}\"", what, id);
    if (pre_release && is_numeric(id) && id.size() > 1 && id.front() == '0')
      return error("numeric pre-release identifier has a leading zero: \"{}\"", id);
    out.emplace_back(id);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

// Numeric identifiers have no leading zeros, so a longer one is larger.
std::weak_ordering compare_numeric(std::string_view a, std::string_view b) {
  // Comparing lengths first orders numbers of any size without converting them: 9 sorts before 10
  // because it is shorter, and equal lengths compare digit by digit.
  if (a.size() != b.size()) return a.size() <=> b.size();
  return a.compare(b) <=> 0;
}

std::weak_ordering compare_identifier(std::string_view a, std::string_view b) {
  const bool a_num = is_numeric(a);
  const bool b_num = is_numeric(b);
  if (a_num && b_num) return compare_numeric(a, b);
  // A numeric identifier ranks below any alphanumeric one, so 1.0.0-1 sorts before 1.0.0-alpha.
  if (a_num) return std::weak_ordering::less;
  if (b_num) return std::weak_ordering::greater;
  return a.compare(b) <=> 0;  // ASCII order
}

}  // namespace

Result<SemVer> SemVer::parse(std::string_view text) {
  if (text.empty()) return error("empty version");
  std::string_view rest = text;
  std::string_view build_part;
  std::string_view pre_part;
  bool has_build = false;
  bool has_pre = false;
  // The plus is split off before the dash so that a hyphen inside build metadata stays there, and
  // the first remaining dash then starts the pre-release: 1.2.3-rc.1+build-7 yields pre-release
  // rc.1 and build build-7.
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    build_part = rest.substr(plus + 1);
    rest = rest.substr(0, plus);
    has_build = true;
  }
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    pre_part = rest.substr(dash + 1);
    rest = rest.substr(0, dash);
    has_pre = true;
  }

  SemVer v;
  const auto dot1 = rest.find('.');
  const auto dot2 = dot1 == std::string_view::npos ? dot1 : rest.find('.', dot1 + 1);
  if (dot2 == std::string_view::npos || rest.find('.', dot2 + 1) != std::string_view::npos)
    return error("version \"{}\" is not MAJOR.MINOR.PATCH", text);
  auto major = parse_number(rest.substr(0, dot1), "major");
  if (!major) return std::unexpected(major.error());
  auto minor = parse_number(rest.substr(dot1 + 1, dot2 - dot1 - 1), "minor");
  if (!minor) return std::unexpected(minor.error());
  auto patch = parse_number(rest.substr(dot2 + 1), "patch");
  if (!patch) return std::unexpected(patch.error());
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;

  if (has_pre) {
    auto ids = parse_identifiers(pre_part, true);
    if (!ids) return std::unexpected(ids.error());
    v.pre_release = std::move(*ids);
  }
  if (has_build) {
    auto ids = parse_identifiers(build_part, false);
    if (!ids) return std::unexpected(ids.error());
    v.build = std::move(*ids);
  }
  return v;
}

// The hyphen and plus are left out when their lists are empty, so a parsed version prints back in
// the same form.
std::string SemVer::to_string() const {
  std::string out = fmt::format("{}.{}.{}", major, minor, patch);
  if (!pre_release.empty()) out += fmt::format("-{}", fmt::join(pre_release, "."));
  if (!build.empty()) out += fmt::format("+{}", fmt::join(build, "."));
  return out;
}

// The result is weak because versions that differ only in build metadata compare equivalent
// without being equal.
std::weak_ordering SemVer::compare(const SemVer& other) const noexcept {
  if (auto c = major <=> other.major; c != 0) return c;
  if (auto c = minor <=> other.minor; c != 0) return c;
  if (auto c = patch <=> other.patch; c != 0) return c;
  // A pre-release sorts before the release itself.
  if (pre_release.empty() && other.pre_release.empty()) return std::weak_ordering::equivalent;
  if (pre_release.empty()) return std::weak_ordering::greater;
  if (other.pre_release.empty()) return std::weak_ordering::less;
  // When the leading identifiers are equal, the longer list is greater, giving 1.0.0-alpha <
  // 1.0.0-alpha.1 < 1.0.0-alpha.beta < 1.0.0.
  const std::size_t n = std::min(pre_release.size(), other.pre_release.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (auto c = compare_identifier(pre_release[i], other.pre_release[i]); c != 0) return c;
  }
  return pre_release.size() <=> other.pre_release.size();
}

}  // namespace fw
