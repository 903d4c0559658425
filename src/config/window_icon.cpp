/*
 * Gives the window icon, drawing its pixels into a function-local static on the first call only.
 */
#include "config/window_icon.h"

#include "config/icon_design.h"

namespace kestrion::config {

fw::Image default_window_icon() {
  static const std::vector<std::uint8_t> pixels = render_layers_icon(WINDOW_ICON_SIZE);
  return fw::Image{pixels, WINDOW_ICON_SIZE, WINDOW_ICON_SIZE};
}

}  // namespace kestrion::config
