/*
 * Steps a zoom level through the fixed ZOOM_STEPS table in either direction, staying put at its
 * ends.
 */
#include "menu/zoom.h"

#include <iterator>

namespace kestrion::menu {

double zoom_in_from(double current) noexcept {
  for (const double step : ZOOM_STEPS) {
    // For example, from 1.0005 the step 1.0 is not above 1.0015, so 1.1 is chosen.
    if (step > current + ZOOM_TOLERANCE) return step;
  }
  return current;
}

double zoom_out_from(double current) noexcept {
  for (auto step = std::rbegin(ZOOM_STEPS); step != std::rend(ZOOM_STEPS); ++step) {
    if (*step < current - ZOOM_TOLERANCE) return *step;
  }
  return current;
}

}  // namespace kestrion::menu
