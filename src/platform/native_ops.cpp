#include "platform/native_ops.h"

#include <utility>

#include "chrome/chrome_state.h"
#include "fw/support/log.h"
#include "lib/labels.h"

namespace kestrion::platform {

namespace {
constexpr std::string_view TARGET = "kestrion_desktop_lib::platform";

void warn_unreachable(const fw::Status& status) {
  if (!status) fw::log::warn(TARGET, "accès à la WebView native impossible: {}", status.error().message);
}
}  // namespace

void webkit_navigate(fw::PlatformWebView* view, NavAction action) {
  if (view == nullptr) return;
  switch (action) {
    case NavAction::Back:
      view->go_back();
      return;
    case NavAction::Forward:
      view->go_forward();
      return;
    case NavAction::Reload:
      break;
  }
  view->reload();
}

void webkit_history_state(fw::PlatformWebView* view, const fw::AppHandle& app, const fw::Window& window) {
  const bool back = view != nullptr && view->can_go_back();
  const bool forward = view != nullptr && view->can_go_forward();
  chrome::push_chrome_state(app, window, back, forward);
}

void webkit_enable_swipe(fw::PlatformWebView* view) {
  if (view == nullptr) return;
  view->set_allows_back_forward_navigation_gestures(true);
}

void navigate_native(const fw::WebView& webview, NavAction action) {
  warn_unreachable(
      webview.with_native([action](fw::PlatformWebView* view) { webkit_navigate(view, action); }));
}

void refresh_nav_state(const fw::AppHandle& app) {
  auto webview = app.get_webview(lib::MAIN_LABEL);
  auto window = app.get_window(lib::MAIN_LABEL);
  if (!webview || !window) return;
  warn_unreachable(webview->with_native([app, window = std::move(*window)](fw::PlatformWebView* view) {
    webkit_history_state(view, app, window);
  }));
}

void enable_swipe_navigation(const fw::WebView& webview) {
  warn_unreachable(webview.with_native([](fw::PlatformWebView* view) { webkit_enable_swipe(view); }));
}

}  // namespace kestrion::platform
