// The zoom steps of the content web view.
#pragma once

#include <array>

namespace kestrion::menu {

inline constexpr std::array<double, 10> ZOOM_STEPS{0.5, 0.67, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0};
// Keeps a level that sits on a step from being chosen again.
inline constexpr double ZOOM_TOLERANCE = 0.001;

// The first step above `current` (beyond the tolerance), or `current` at the top.
double zoom_in_from(double current) noexcept;
// The first step below `current` (beyond the tolerance), or `current` at the bottom.
double zoom_out_from(double current) noexcept;

}  // namespace kestrion::menu
