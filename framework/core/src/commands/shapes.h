// How sizes, positions and monitors are written for pages: physical pixels, camelCase.
#pragma once

#include "fw/backend.h"
#include "fw/support/json.h"

namespace fw::detail {

inline Json size_json(PhysicalSize s) {
  return {{"width", s.width}, {"height", s.height}};
}
inline Json position_json(PhysicalPosition p) {
  return {{"x", p.x}, {"y", p.y}};
}
inline Json monitor_json(const MonitorInfo& m) {
  return {{"name", m.name},
          {"position", position_json(m.position)},
          {"size", size_json(m.size)},
          {"workArea", {{"position", position_json(m.work_position)}, {"size", size_json(m.work_size)}}},
          {"scaleFactor", m.scale_factor}};
}
inline Json optional_monitor_json(const std::optional<MonitorInfo>& m) {
  return m ? monitor_json(*m) : Json(nullptr);
}

}  // namespace fw::detail
