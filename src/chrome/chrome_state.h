// The title bar's state: what the shell records about the content web view and the
// window, and the push of that state to the title-bar page when it has changed.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include "base/guarded.h"
#include "fw/app.h"
#include "fw/webview.h"
#include "fw/window.h"
#include "platform/native_ops.h"
#include "updater/state.h"

namespace kestrion::chrome {

// The platform the title-bar page draws its controls for.
inline constexpr std::string_view PLATFORM = "macos";
// Shown while the content has reported no document title.
inline constexpr std::string_view DEFAULT_TITLE = "Kestrion";

struct ChromeState {
  bool back = false;
  bool forward = false;
  bool loading = false;
  bool maximized = false;
  bool fullscreen = false;
  std::string title;
  std::string_view platform = PLATFORM;
  updater::Stage update = updater::Stage::Idle;
  friend bool operator==(const ChromeState&, const ChromeState&) = default;
};

// One per application, managed by the framework. Each lock guards its own field only and
// no code holds two of them at once.
struct Chrome {
  base::Guarded<std::optional<std::string>> title;
  base::Guarded<std::optional<ChromeState>> last_state;
  base::Guarded<double> last_height;
  std::atomic<bool> loading{false};
};

// Compact JSON, members in declaration order.
std::string chrome_state_json(const ChromeState& state);
// The script that hands the state to the page's hook, when the page has defined it.
std::string chrome_state_script(const ChromeState& state);

// UI thread. Sends the state to the web view "chrome" when it differs from the last one
// handed over; a state counts as handed over even when that web view is missing.
void push_chrome_state(const fw::AppHandle& app, const fw::Window& window, bool back, bool forward);

// Reads the content web view's back/forward state and pushes the title-bar state with it.
// UI thread; does nothing without the web view or the window "main".
void refresh_nav_state(const fw::AppHandle& app);

// Handlers of the content web view; they only record, the watcher's next tick pushes.
void track_loading(const fw::AppHandle& app, const fw::PageLoadEvent& event);
void track_title(const fw::AppHandle& app, const std::string& title);

// Bodies of the title-bar commands.
void chrome_navigate(const fw::AppHandle& app, platform::NavAction action);
void chrome_ready(const fw::AppHandle& app);

}  // namespace kestrion::chrome
