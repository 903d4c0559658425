#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fw/support/result.h"

namespace fw {

// ZeroMQ Z85: each group of 4 bytes, read big-endian, becomes 5 base-85 digits,
// most significant first. The input length must be a multiple of 4.
[[nodiscard]] Result<std::string> z85_encode(std::span<const std::uint8_t> data);
// The text length must be a multiple of 5.
[[nodiscard]] Result<std::vector<std::uint8_t>> z85_decode(std::string_view text);

}  // namespace fw
