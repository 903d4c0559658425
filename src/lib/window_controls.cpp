/*
 * Title-bar actions on the main window. Each call looks the window up again, so a closed or not
 * yet created window makes it a no-op, and results of the window requests are discarded.
 */
#include "lib/window_controls.h"

#include "base/labels.h"

namespace kestrion::lib {

void chrome_close(const fw::AppHandle& app) {
  if (auto window = app.get_window(base::MAIN_LABEL)) (void)window->close();
}

void chrome_minimize(const fw::AppHandle& app) {
  if (auto window = app.get_window(base::MAIN_LABEL)) (void)window->minimize();
}

void chrome_toggle_maximize(const fw::AppHandle& app) {
  auto window = app.get_window(base::MAIN_LABEL);
  if (!window) return;
  if (window->is_maximized().value_or(false)) {
    (void)window->unmaximize();
  } else {
    (void)window->maximize();
  }
}

void chrome_start_drag(const fw::AppHandle& app) {
  if (auto window = app.get_window(base::MAIN_LABEL)) (void)window->start_dragging();
}

}  // namespace kestrion::lib
