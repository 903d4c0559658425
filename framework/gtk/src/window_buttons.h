// The window buttons drawn over the top-left corner of the content: close (red),
// minimise (yellow) and zoom (green) circles, and a small menu button beside them.
// They take no layout space: they sit in the window's overlay above the web views.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>

namespace fw::gtk {

enum class WindowButton : std::uint8_t { Close, Minimize, Zoom, Menu };

struct WindowButtonsCallbacks {
  std::function<void(WindowButton, const GdkEventButton&)> activated;
  // A press between the buttons: the window is moved (or zoomed on a double press).
  std::function<void(const GdkEventButton&)> background_press;
};

// Geometry in logical pixels, shared by drawing and hit testing.
namespace window_buttons {
inline constexpr int BAR_HEIGHT = 32;
inline constexpr int DIAMETER = 12;
inline constexpr int FIRST_X = 13;  // left edge of the close circle
inline constexpr int SPACING = 20;  // from one circle's left edge to the next
inline constexpr int MENU_X = 68;   // left edge of the menu button
inline constexpr int MENU_WIDTH = 10;
inline constexpr int WIDTH = MENU_X + MENU_WIDTH;

// Which button lies under (x, y), if any.
bool hit(double x, double y, WindowButton& out);
}  // namespace window_buttons

// Which of the three circles act; a disabled one is drawn grey and does nothing.
struct WindowButtonsEnabled {
  bool close = true;
  bool minimize = true;
  bool zoom = true;
};

// A new drawing area for the overlay; the callbacks live as long as the widget.
GtkWidget* make_window_buttons(WindowButtonsCallbacks callbacks, WindowButtonsEnabled enabled = {});

// The window gained or lost focus: the circles turn grey while it is inactive.
void set_window_buttons_active(GtkWidget* buttons, bool active);

}  // namespace fw::gtk
