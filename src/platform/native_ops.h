// History and gesture operations that the framework does not wrap; they reach the
// engine's own web view through WebView::with_native, on the UI thread.
#pragma once

#include <cstdint>

#include "fw/app.h"
#include "fw/webview.h"
#include "fw/window.h"

namespace kestrion::platform {

enum class NavAction : std::uint8_t { Back = 0, Forward = 1, Reload = 2 };

// Back, forward or reload in `webview`. A refused hand-over is logged, nothing else.
void navigate_native(const fw::WebView& webview, NavAction action);

// Reads the content web view's back/forward state and pushes the title-bar state with it.
// UI thread; does nothing without the web view or the window "main".
void refresh_nav_state(const fw::AppHandle& app);

// Switches the back/forward swipe gestures on, for the life of the web view.
void enable_swipe_navigation(const fw::WebView& webview);

// The tasks run with the native view (nullptr when the engine has none). Every action
// other than Back and Forward reloads.
void webkit_navigate(fw::PlatformWebView* view, NavAction action);
void webkit_history_state(fw::PlatformWebView* view, const fw::AppHandle& app, const fw::Window& window);
void webkit_enable_swipe(fw::PlatformWebView* view);

}  // namespace kestrion::platform
