// The title bar across the top of the main window and the content below it.
#pragma once

#include "fw/app.h"
#include "fw/window.h"

namespace kestrion::chrome {

// Logical pixels; the title-bar page's --bar-h and --banner-h are the same quantities.
inline constexpr double HEIGHT = 32.0;
inline constexpr double BANNER = 56.0;

// HEIGHT, or HEIGHT + BANNER while a staged update waits for the user. Any thread.
double bar_height(const fw::AppHandle& app);

// Places "chrome" at the top and "main" below it for the current bar height. UI thread.
// Changes nothing when the window cannot give its size or scale factor.
void layout_webviews(const fw::Window& window);

}  // namespace kestrion::chrome
