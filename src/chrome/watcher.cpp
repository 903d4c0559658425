#include "chrome/watcher.h"

#include <cmath>
#include <limits>
#include <utility>

#include "base/labels.h"
#include "chrome/chrome_state.h"
#include "chrome/layout.h"
#include "fw/runtime.h"

namespace kestrion::chrome {

namespace {

// Records the new height and answers whether it differs from the last one laid out.
bool height_changed(const fw::AppHandle& app, double height) {
  auto chrome = app.state<Chrome>();
  if (!chrome) return false;
  auto last = chrome->last_height.lock();
  if (std::abs(*last - height) <= std::numeric_limits<double>::epsilon()) return false;
  *last = height;
  return true;
}

}  // namespace

void watch_loop(const fw::AppHandle& app, const Sleep& sleep, std::size_t max_ticks) {
  for (std::size_t tick = 0; max_ticks == 0 || tick < max_ticks; ++tick) {
    if (!sleep(WATCH_INTERVAL)) return;
    if (height_changed(app, bar_height(app))) {
      // With no window the height stays recorded: no layout until it changes again.
      if (auto window = app.get_window(base::MAIN_LABEL)) {
        if (!app.post([window = std::move(*window)] { layout_webviews(window); })) return;
      }
    }
    if (!app.post([app] { refresh_nav_state(app); })) return;
  }
}

void chrome_watcher(const fw::AppHandle& app, const std::stop_token& stop) {
  watch_loop(app, [&stop](std::chrono::nanoseconds pause) { return fw::sleep_for(stop, pause); });
}

}  // namespace kestrion::chrome
