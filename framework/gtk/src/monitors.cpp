/*
 * Reads monitor geometry, work areas and the pointer position from the default GDK display. Each
 * value is converted to physical pixels by multiplying the logical coordinates by that monitor's
 * integer scale factor. Every function reports a missing display as an error rather than an empty
 * answer.
 */
#include "monitors.h"

#include <string>

#include "status.h"

namespace fw::gtk {
namespace {

PhysicalPosition scaled(int x, int y, int scale) {
  return PhysicalPosition{x * scale, y * scale};
}
// Negative sizes are clamped to zero before scaling, so the unsigned cast cannot wrap; 1920×1080
// at scale 2 gives 3840×2160.
PhysicalSize scaled_size(int w, int h, int scale) {
  return PhysicalSize{static_cast<std::uint32_t>(std::max(0, w) * scale),
                      static_cast<std::uint32_t>(std::max(0, h) * scale)};
}

}  // namespace

MonitorInfo monitor_info(GdkMonitor* monitor) {
  MonitorInfo info;
  // A scale below 1 is treated as 1, so positions and sizes are never multiplied down to zero.
  const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
  GdkRectangle geometry{}, work{};
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  const char* model = gdk_monitor_get_model(monitor);
  info.name = model != nullptr ? model : "";
  info.position = scaled(geometry.x, geometry.y, scale);
  info.size = scaled_size(geometry.width, geometry.height, scale);
  info.work_position = scaled(work.x, work.y, scale);
  info.work_size = scaled_size(work.width, work.height, scale);
  info.scale_factor = scale;
  return info;
}

Result<std::vector<MonitorInfo>> all_monitors() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return fail("no display");
  std::vector<MonitorInfo> out;
  const int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i) {
    // A null monitor at an index is skipped, so the vector can be shorter than n.
    if (GdkMonitor* monitor = gdk_display_get_monitor(display, i)) out.push_back(monitor_info(monitor));
  }
  return out;
}

Result<std::optional<MonitorInfo>> primary_monitor_info() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return fail("no display");
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  // Without a primary monitor named by the session, the first one stands in.
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0)
    monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return std::optional<MonitorInfo>{};
  return std::optional(monitor_info(monitor));
}

Result<PhysicalPosition> pointer_position() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return fail("no display");
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return fail("no pointer");
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  // The monitor under the pointer sets the scale, and a point outside every monitor uses 1: (100,
  // 50) on a scale-2 monitor is reported as (200, 100).
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
  const int scale = monitor != nullptr ? std::max(1, gdk_monitor_get_scale_factor(monitor)) : 1;
  return scaled(x, y, scale);
}

}  // namespace fw::gtk
