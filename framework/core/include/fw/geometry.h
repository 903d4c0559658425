// Sizes and positions. Logical pixels are physical pixels divided by the scale factor.
#pragma once

#include <cstdint>

namespace fw {

struct LogicalPosition {
  double x = 0;
  double y = 0;
  friend bool operator==(const LogicalPosition&, const LogicalPosition&) = default;
};
struct LogicalSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};
// Signed, unlike PhysicalSize, so a window or monitor can sit left of or above the origin.
struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};
struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};
// What NativeWebView::set_bounds and add_child take, in logical units; the defaulted equality
// compares each double exactly, so values that differ only by rounding are unequal.
struct Bounds {
  LogicalPosition position;
  LogicalSize size;
  friend bool operator==(const Bounds&, const Bounds&) = default;
};

}  // namespace fw
