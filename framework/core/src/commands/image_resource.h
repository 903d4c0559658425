// An image a page made: RGBA pixels, rows from the top.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "resource_table.h"

namespace fw::detail {

struct ImageResource : Resource {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Decodes a PNG file's bytes. Pictures over MAX_IMAGE_PIXELS are refused.
inline constexpr std::uint64_t MAX_IMAGE_PIXELS = std::uint64_t{4096} * 4096;
Result<ImageResource> decode_png(std::span<const std::uint8_t> bytes);

}  // namespace fw::detail
