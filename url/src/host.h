// Host parsing and serialization: domains, IPv4, IPv6 and opaque hosts.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "weburl/url.h"

namespace weburl::detail {

struct HostResult {
  HostType type = HostType::None;
  const char* error = nullptr;  // set on failure
};

// Parses input (the raw host text of a URL) and appends the serialized host to out.
HostResult append_host(std::string& out, std::string_view input, bool is_special);

bool ends_in_number(std::string_view domain) noexcept;
std::optional<std::uint32_t> parse_ipv4(std::string_view input) noexcept;
std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input) noexcept;
void append_ipv4(std::string& out, std::uint32_t address);
void append_ipv6(std::string& out, const std::array<std::uint16_t, 8>& address);

}  // namespace weburl::detail
