/*
 * Maps a point in the window to the resize edge or corner it lies on. Edges use a band of `band`
 * pixels; corners extend along each edge to three bands. Windows no larger than four bands in
 * either dimension get no resize edges at all.
 */
#include "window_edges.h"

namespace fw::gtk {

std::optional<GdkWindowEdge> resize_edge_at(double x, double y, double w, double h, double band) {
  if (w <= 4 * band || h <= 4 * band) return std::nullopt;  // too small to spare the room
  if (x < 0 || y < 0 || x >= w || y >= h) return std::nullopt;
  const double corner = band * 3;
  bool left = x < band, right = x >= w - band, top = y < band, bottom = y >= h - band;
  bool near_left = x < corner, near_right = x >= w - corner, near_top = y < corner,
       near_bottom = y >= h - corner;
  // With band 4 in an 800 × 600 window, (2, 10) lies on the left band within 12 of the top, giving
  // NORTH_WEST, while (2, 100) gives WEST.
  if ((top && near_left) || (left && near_top)) return GDK_WINDOW_EDGE_NORTH_WEST;
  if ((top && near_right) || (right && near_top)) return GDK_WINDOW_EDGE_NORTH_EAST;
  if ((bottom && near_left) || (left && near_bottom)) return GDK_WINDOW_EDGE_SOUTH_WEST;
  if ((bottom && near_right) || (right && near_bottom)) return GDK_WINDOW_EDGE_SOUTH_EAST;
  if (top) return GDK_WINDOW_EDGE_NORTH;
  if (bottom) return GDK_WINDOW_EDGE_SOUTH;
  if (left) return GDK_WINDOW_EDGE_WEST;
  if (right) return GDK_WINDOW_EDGE_EAST;
  return std::nullopt;
}

}  // namespace fw::gtk
