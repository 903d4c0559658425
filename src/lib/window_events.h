// The listener of the main window's events: layout, close requests, and the return from
// the system browser.
#pragma once

#include <string_view>

#include "fw/app.h"
#include "fw/events.h"
#include "fw/window.h"
#include "navigation/policy.h"

namespace kestrion::lib {

inline constexpr std::string_view EXTERNAL_RETURNED_SCRIPT =
    "window.dispatchEvent(new CustomEvent('kestrion-native:external-returned'));";

// What the listener holds; members are released in reverse order: the window first, the
// application handle last.
struct WindowEventContext {
  fw::AppHandle app;
  navigation::ExternalOpenFlag external_open;
  fw::Window window;
};

void handle_window_event(const WindowEventContext& context, const fw::WindowEvent& event);

}  // namespace kestrion::lib
