// What a new window tells the toolkit and the window manager: its size and size limits,
// the functions its frame offers (Motif hints), its icon; and the unit conversions.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>

#include "fw/context.h"

namespace fw::gtk {

int logical(double v);
std::uint32_t to_physical(int logical, int scale);

// A new reference, or nullptr for an empty or inconsistent image.
GdkPixbuf* pixbuf_of(const Image& icon);
// After realisation: the window's frame offers only what the entry allows.
void restrict_window_functions(GtkWidget* widget, const WindowEntry& entry);
void apply_size(GtkWindow* window, GtkWidget* content, const WindowEntry& entry);

}  // namespace fw::gtk
