#include "menu/zoom.h"

#include <ranges>

namespace kestrion::menu {

double zoom_in_from(double current) noexcept {
  for (const double step : ZOOM_STEPS) {
    if (step > current + ZOOM_TOLERANCE) return step;
  }
  return current;
}

double zoom_out_from(double current) noexcept {
  for (const double step : ZOOM_STEPS | std::views::reverse) {
    if (step < current - ZOOM_TOLERANCE) return step;
  }
  return current;
}

}  // namespace kestrion::menu
