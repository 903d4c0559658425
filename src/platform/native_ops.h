// History and gesture operations that the framework does not wrap; they reach the
// engine's own web view through WebView::with_native, on the UI thread.
#pragma once

#include <cstdint>
#include <functional>

#include "fw/webview.h"

namespace kestrion::platform {

enum class NavAction : std::uint8_t { Back = 0, Forward = 1, Reload = 2 };

// Back, forward or reload in `webview`. A refused hand-over is logged, nothing else.
void navigate_native(const fw::WebView& webview, NavAction action);

// Whether the web view's history can go back and forward.
struct HistoryState {
  bool back = false;
  bool forward = false;
};

// Hands `webview`'s history state to `then`, on the UI thread; both false when the engine
// has no native view. A refused hand-over is logged and `then` is not called.
void with_history_state(const fw::WebView& webview, std::function<void(HistoryState)> then);

// Switches the back/forward swipe gestures on, for the life of the web view.
void enable_swipe_navigation(const fw::WebView& webview);

// The tasks run with the native view (nullptr when the engine has none). Every action
// other than Back and Forward reloads.
void webkit_navigate(fw::PlatformWebView* view, NavAction action);
HistoryState webkit_history_state(fw::PlatformWebView* view);
void webkit_enable_swipe(fw::PlatformWebView* view);

}  // namespace kestrion::platform
