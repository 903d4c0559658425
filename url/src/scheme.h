// The special schemes and their default ports.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace weburl::detail {

// kNotSpecial is 0, and Url stores the kind as its underlying integer and casts it back.
enum SchemeKind : std::uint8_t { kNotSpecial = 0, kHttp, kHttps, kWs, kWss, kFtp, kFile };

// Switching on length means each input is compared against at most two names. The comparison is
// case-sensitive, so "HTTP" is kNotSpecial.
constexpr SchemeKind classify_scheme(std::string_view s) noexcept {
  switch (s.size()) {
    case 2:
      return s == "ws" ? kWs : kNotSpecial;
    case 3:
      return s == "wss" ? kWss : s == "ftp" ? kFtp : kNotSpecial;
    case 4:
      return s == "http" ? kHttp : s == "file" ? kFile : kNotSpecial;
    case 5:
      return s == "https" ? kHttps : kNotSpecial;
    default:
      return kNotSpecial;
  }
}

// kFile and kNotSpecial fall to default and yield nullopt.
constexpr std::optional<std::uint16_t> default_port_of(SchemeKind k) noexcept {
  switch (k) {
    case kHttp:
    case kWs:
      return 80;
    case kHttps:
    case kWss:
      return 443;
    case kFtp:
      return 21;
    default:
      return std::nullopt;
  }
}

}  // namespace weburl::detail
