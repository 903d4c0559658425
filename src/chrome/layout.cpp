/*
 * Lays out the title-bar and content web views in logical pixels, with the bar taller while an
 * update is ready.
 */
#include "chrome/layout.h"

#include <algorithm>

#include "base/labels.h"
#include "updater/state.h"

namespace kestrion::chrome {

double bar_height(const fw::AppHandle& app) {
  auto updates = app.state<updater::UpdateState>();
  if (!updates) return HEIGHT;
  return updater::current_stage(*updates) == updater::Stage::Ready ? HEIGHT + BANNER : HEIGHT;
}

void layout_webviews(const fw::Window& window) {
  // Both questions first: a half-answered window is left as it is.
  const auto size = window.inner_size();
  const auto scale = window.scale_factor();
  if (!size || !scale) return;

  const fw::AppHandle app = window.app();
  // Physical size is divided by the scale: 2560 pixels at scale 2.0 gives 1280 logical.
  const double width = size->width / *scale;
  // The bar is 32, or 88 while the stage is Ready.
  const double bar = bar_height(app);
  if (auto title_bar = app.get_webview(base::CHROME_LABEL)) {
    (void)title_bar->set_bounds(fw::Bounds{{0.0, 0.0}, {width, bar}});
  }
  auto content = app.get_webview(base::MAIN_LABEL);
  if (!content) return;
  // The content starts below the bar and its height is clamped: a 60-high window with an 88 bar
  // gives 0.
  const double height = size->height / *scale;
  (void)content->set_bounds(fw::Bounds{{0.0, bar}, {width, std::max(height - bar, 0.0)}});
}

}  // namespace kestrion::chrome
