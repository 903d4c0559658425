#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "fw/support/result.h"

namespace fw {

inline constexpr std::size_t default_brotli_max_output = std::size_t{256} * 1024 * 1024;

// Decompresses one complete Brotli stream (RFC 7932). Corrupt or truncated
// input, trailing bytes, or output beyond max_output give an error.
[[nodiscard]] Result<std::string> brotli_decompress(std::span<const std::uint8_t> data,
                                                    std::size_t max_output = default_brotli_max_output);

}  // namespace fw
