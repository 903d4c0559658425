// Punycode (RFC 3492) for IDNA labels, without the "xn--" prefix.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace weburl::detail {

// Encodes code points; false on arithmetic overflow (only for absurdly long input).
bool punycode_encode(const std::vector<char32_t>& input, std::string& out);

// Decodes; nullopt on malformed input, overflow or a result outside the Unicode scalar values.
std::optional<std::vector<char32_t>> punycode_decode(std::string_view input);

}  // namespace weburl::detail
