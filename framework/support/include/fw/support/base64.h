#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fw/support/result.h"

namespace fw {

// RFC 4648 section 4: standard alphabet, padded with '='.
[[nodiscard]] std::string base64_encode(std::span<const std::uint8_t> data);
[[nodiscard]] std::string base64_encode(std::string_view data);
// Strict: length a multiple of 4, padding only at the end, no whitespace,
// unused bits zero.
[[nodiscard]] Result<std::vector<std::uint8_t>> base64_decode(std::string_view text);
[[nodiscard]] Result<std::string> base64_decode_to_string(std::string_view text);

// RFC 4648 section 5: URL and file-name safe alphabet, no padding.
[[nodiscard]] std::string base64url_encode(std::span<const std::uint8_t> data);
[[nodiscard]] std::string base64url_encode(std::string_view data);
// Accepts the unpadded form and the correctly padded form.
[[nodiscard]] Result<std::vector<std::uint8_t>> base64url_decode(std::string_view text);

}  // namespace fw
