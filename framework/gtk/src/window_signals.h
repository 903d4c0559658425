// The window widget's signal handlers: close, destroy, moves, sizes, scale, focus, state,
// keys, pointer presses (moves and resizes from inside) and theme changes, each turned into
// the window's state and events.
#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "gtk_window.h"

namespace fw::gtk {

// Every primary press in the window: remembered for moves, and on the resize band it
// starts a resize. true when the press was taken.
bool on_content_press(WindowState& s, const GdkEventButton& e);

// Connects the handlers to `widget` and the desktop settings; the state then lives as long
// as the widget.
void connect_window_signals(const std::shared_ptr<WindowState>& s, GtkWidget* widget);

}  // namespace fw::gtk
