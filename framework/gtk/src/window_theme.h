// The windows' look: the style sheet of every window of the application, and whether the
// desktop's theme is a dark one.
#pragma once

namespace fw::gtk {

// Once per process, when there is a screen.
void install_css_once();
bool current_theme_dark();

}  // namespace fw::gtk
