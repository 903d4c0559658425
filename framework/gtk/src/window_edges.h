// Resizing from the window's own edges: the content reaches every edge (no native frame),
// so a press in a thin band along the edges starts a resize instead of reaching the page.
#pragma once

#include <gdk/gdk.h>

#include <optional>

namespace fw::gtk {

inline constexpr double RESIZE_BAND = 4.0;  // logical pixels inside each edge

// The edge or corner under (x, y) in a window of w × h, if any. Corners take a wider
// band so they are easy to hit.
std::optional<GdkWindowEdge> resize_edge_at(double x, double y, double w, double h,
                                            double band = RESIZE_BAND);

}  // namespace fw::gtk
