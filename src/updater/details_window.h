// The update details window: opened from a short-lived thread, made on the main thread.
#pragma once

#include <string>

#include "fw/app.h"

namespace kestrion::updater {

// What the window opener needs; moved to the main thread unchanged.
struct OpenWindowRequest {
  std::string label;
  std::string page_path;
  std::string title;
  double width = 0;
  double height = 0;
  bool closable = true;
};

// The values for the window "mise-a-jour".
OpenWindowRequest details_window_request();

// Posts open_or_focus_window to the main thread; a loop that has ended drops it silently.
void post_open_window(fw::AppHandle app, OpenWindowRequest request);

// Main thread: focuses the window of that label, or makes it with one web view on the
// shell's local page.
void open_or_focus_window(const fw::AppHandle& app, const OpenWindowRequest& request);

}  // namespace kestrion::updater
