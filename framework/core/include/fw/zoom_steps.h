// The zoom levels that the keyboard and the menus step through (1.0 is 100 %).
#pragma once

#include <array>

namespace fw {

inline constexpr std::array<double, 10> ZOOM_STEPS{0.5, 0.67, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0};
// Keeps a level that sits on a step from being chosen again.
inline constexpr double ZOOM_TOLERANCE = 0.001;

// The next step above (below) `current`; `current` itself at the end of the range.
constexpr double zoom_step_up(double current) {
  for (double step : ZOOM_STEPS) {
    if (step > current + ZOOM_TOLERANCE) return step;
  }
  return current;
}
constexpr double zoom_step_down(double current) {
  for (auto it = ZOOM_STEPS.rbegin(); it != ZOOM_STEPS.rend(); ++it) {
    if (*it < current - ZOOM_TOLERANCE) return *it;
  }
  return current;
}

}  // namespace fw
