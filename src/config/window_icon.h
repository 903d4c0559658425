// The default window icon: the product mark at 32 × 32, RGBA.
#pragma once

#include "fw/context.h"

namespace kestrion::config {

inline constexpr std::uint32_t WINDOW_ICON_SIZE = 32;

// Refers to pixels drawn once and kept for the life of the process.
fw::Image default_window_icon();

}  // namespace kestrion::config
