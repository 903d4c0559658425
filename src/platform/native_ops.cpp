/*
 * Runs history navigation and swipe setup on the platform's native web view. Each public call
 * hands a callback to WebView::with_native, which runs the matching webkit_ helper on the native
 * view; a warning is logged when the native view cannot be reached. The helpers themselves ignore
 * a null view.
 */
#include "platform/native_ops.h"

#include <utility>

#include "fw/support/log.h"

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
      // Reload leaves the switch and runs after it, so a value outside the enum also reloads.
      break;
  }
  view->reload();
}

HistoryState webkit_history_state(fw::PlatformWebView* view) {
  // A null view gives a default-constructed state.
  if (view == nullptr) return {};
  return HistoryState{.back = view->can_go_back(), .forward = view->can_go_forward()};
}

void webkit_enable_swipe(fw::PlatformWebView* view) {
  if (view == nullptr) return;
  view->set_allows_back_forward_navigation_gestures(true);
}

void navigate_native(const fw::WebView& webview, NavAction action) {
  warn_unreachable(
      webview.with_native([action](fw::PlatformWebView* view) { webkit_navigate(view, action); }));
}

void with_history_state(const fw::WebView& webview, std::function<void(HistoryState)> then) {
  // The state reaches `then` from inside the native callback rather than as a return value.
  warn_unreachable(webview.with_native(
      [then = std::move(then)](fw::PlatformWebView* view) { then(webkit_history_state(view)); }));
}

void enable_swipe_navigation(const fw::WebView& webview) {
  warn_unreachable(webview.with_native([](fw::PlatformWebView* view) { webkit_enable_swipe(view); }));
}

}  // namespace kestrion::platform
