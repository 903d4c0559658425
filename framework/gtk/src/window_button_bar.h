// The window buttons of a window that draws its own title bar, wired to the window: close,
// minimise, zoom, the menu, and moves from the space between them.
#pragma once

#include "gtk_window.h"

namespace fw::gtk {

void build_buttons(WindowState& s, const WindowEntry& entry);

}  // namespace fw::gtk
