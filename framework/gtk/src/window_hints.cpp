/*
 * Helpers a new window uses for sizes, icons and frame hints. They convert between logical and
 * physical pixels, turn an RGBA image into a pixbuf, pass size limits to GTK, and, after
 * realisation, narrow the frame's functions for windows missing any of the standard ones.
 */
#include "window_hints.h"

#include <cmath>
#include <cstddef>

namespace fw::gtk {

// Rounds to the nearest integer with halves away from zero, so 99.5 becomes 100.
int logical(double v) {
  return static_cast<int>(std::lround(v));
}

// Zero or negative logical sizes become 0, so the unsigned result cannot wrap. For example, 100 at
// scale 2 gives 200.
std::uint32_t to_physical(int logical, int scale) {
  return logical > 0 ? static_cast<std::uint32_t>(logical) * static_cast<std::uint32_t>(scale) : 0;
}

GdkPixbuf* pixbuf_of(const Image& icon) {
  // A 2 × 2 icon must carry exactly 16 bytes. Rows are packed at width × 4 with no padding, and
  // the pixbuf holds its own reference to the bytes.
  if (icon.width == 0 || icon.height == 0) return nullptr;
  if (icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4) return nullptr;
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
  g_bytes_unref(bytes);
  return pixbuf;
}

// A native frame drawn by the window manager offers minimise, maximise and close unless
// told otherwise (through the Motif hints that X11 window managers read).
void restrict_window_functions(GtkWidget* widget, const WindowEntry& entry) {
  const bool can_maximize = entry.maximizable && entry.resizable;
  // A window allowing all three keeps the window manager's defaults, and nothing is set.
  if (entry.minimizable && can_maximize && entry.closable) return;
  GdkWindow* native = gtk_widget_get_window(widget);
  if (native == nullptr) return;
  int functions = GDK_FUNC_MOVE;
  if (entry.resizable) functions |= GDK_FUNC_RESIZE;
  if (entry.minimizable) functions |= GDK_FUNC_MINIMIZE;
  if (can_maximize) functions |= GDK_FUNC_MAXIMIZE;
  if (entry.closable) functions |= GDK_FUNC_CLOSE;
  gdk_window_set_functions(native, static_cast<GdkWMFunction>(functions));
}

void apply_size(GtkWindow* window, GtkWidget* content, const WindowEntry& entry) {
  gtk_window_set_default_size(window, logical(entry.width), logical(entry.height));
  if (!entry.resizable) {
    gtk_window_set_resizable(window, FALSE);
    gtk_widget_set_size_request(content, logical(entry.width), logical(entry.height));
    return;
  }
  // The minimum is the content's: no title bar or frame to account for.
  gtk_widget_set_size_request(content, entry.min_width ? logical(*entry.min_width) : -1,
                              entry.min_height ? logical(*entry.min_height) : -1);
  // GDK_HINT_MAX_SIZE sets both limits at once, so a missing one takes G_MAXINT16 to leave that
  // dimension effectively unbounded.
  if (entry.max_width || entry.max_height) {
    GdkGeometry geometry{};
    geometry.max_width = entry.max_width ? logical(*entry.max_width) : G_MAXINT16;
    geometry.max_height = entry.max_height ? logical(*entry.max_height) : G_MAXINT16;
    gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MAX_SIZE);
  }
}

}  // namespace fw::gtk
