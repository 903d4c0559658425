// How sizes, positions and monitors are written for pages: physical pixels, camelCase.
#pragma once

#include <cstdint>
#include <optional>

#include "fw/backend.h"
#include "fw/support/json.h"

namespace fw::detail {

// Sizes are written as {width, height}, the camelCase form that pages read.
inline Json size_json(PhysicalSize s) {
  return {{"width", s.width}, {"height", s.height}};
}
inline Json position_json(PhysicalPosition p) {
  return {{"x", p.x}, {"y", p.y}};
}
// {x, y} with whole numbers; nullopt for anything else.
inline std::optional<PhysicalPosition> position_of(const Json& v) {
  // Only an object whose x and y are both integers qualifies; 1.5 or a string gives nullopt.
  if (!v.is_object()) return std::nullopt;
  auto x = v.find("x");
  auto y = v.find("y");
  if (x == v.end() || y == v.end() || !x->is_number_integer() || !y->is_number_integer()) return std::nullopt;
  // Out-of-range values are refused rather than clamped: an x of 3000000000 gives nullopt, not a
  // wrapped coordinate.
  const auto in_range = [](std::int64_t n) { return n >= INT32_MIN && n <= INT32_MAX; };
  if (!in_range(x->get<std::int64_t>()) || !in_range(y->get<std::int64_t>())) return std::nullopt;
  return PhysicalPosition{static_cast<std::int32_t>(x->get<std::int64_t>()),
                          static_cast<std::int32_t>(y->get<std::int64_t>())};
}

// The work area is nested under workArea as a position and a size, beside the full monitor bounds.
inline Json monitor_json(const MonitorInfo& m) {
  return {{"name", m.name},
          {"position", position_json(m.position)},
          {"size", size_json(m.size)},
          {"workArea", {{"position", position_json(m.work_position)}, {"size", size_json(m.work_size)}}},
          {"scaleFactor", m.scale_factor}};
}
// A missing monitor becomes JSON null rather than an error.
inline Json optional_monitor_json(const std::optional<MonitorInfo>& m) {
  return m ? monitor_json(*m) : Json(nullptr);
}

}  // namespace fw::detail
