/*
 * Converts saved window state between the label-keyed map and a JSON object. Each window is stored
 * as an object with optional width, height, x, y, maximized, visible and fullscreen members.
 * encode writes only the fields that the flags enable and that the window has. decode refuses a
 * whole window when any member has the wrong type. It drops an out-of-range size or position with
 * a problem note but keeps the rest of that window.
 */
#include "fw/components/window_state.h"
#include "fw/support/json.h"

namespace fw::window_state {
namespace {

// Sizes must be at least 1, while positions may be negative; both are bounded by COORDINATE_LIMIT.
bool size_in_range(std::int64_t v) {
  return v >= 1 && v <= COORDINATE_LIMIT;
}
bool position_in_range(std::int64_t v) {
  return v >= -COORDINATE_LIMIT && v <= COORDINATE_LIMIT;
}

// An integer member, or an error text when present with another type.
Result<std::optional<std::int64_t>> integer_member(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return std::optional<std::int64_t>{};
  if (it->is_number_unsigned()) {
    const auto v = it->get<std::uint64_t>();
    // Values above INT64_MAX are clamped rather than refused, so they later fail the range check
    // and become a problem note. For example, 2^64−1 becomes INT64_MAX and is reported as "size …
    // ignored".
    if (v > static_cast<std::uint64_t>(INT64_MAX)) return std::optional<std::int64_t>{INT64_MAX};
    return std::optional<std::int64_t>{static_cast<std::int64_t>(v)};
  }
  // Negative integers are taken here. A float such as 10.5 passes neither test and gives the
  // error.
  if (it->is_number_integer()) return std::optional<std::int64_t>{it->get<std::int64_t>()};
  return fw::error("`{}` is not an integer", key);
}

Result<std::optional<bool>> bool_member(const Json& object, const char* key) {
  auto it = object.find(key);
  // An absent member yields an empty optional rather than false, so the field stays unset.
  if (it == object.end()) return std::optional<bool>{};
  if (!it->is_boolean()) return fw::error("`{}` is not a boolean", key);
  return std::optional<bool>{it->get<bool>()};
}

Result<SavedWindow> decode_window(const Json& object, std::vector<std::string>& problems,
                                  std::string_view label) {
  if (!object.is_object()) return fw::error("not an object");
  std::optional<std::int64_t> width, height, x, y;
  // Any mistyped member makes the whole window fail; decode then skips it and notes why.
  for (auto [key, out] : {std::pair{"width", &width}, {"height", &height}, {"x", &x}, {"y", &y}}) {
    auto value = integer_member(object, key);
    if (!value) return std::unexpected(value.error());
    *out = *value;
  }
  SavedWindow saved;
  for (auto [key, out] : {std::pair{"maximized", &saved.maximized},
                          {"visible", &saved.visible},
                          {"fullscreen", &saved.fullscreen}}) {
    auto value = bool_member(object, key);
    if (!value) return std::unexpected(value.error());
    *out = *value;
  }
  // A size needs both width and height. A width of 800 without a height leaves no size and adds no
  // problem note.
  if (width && height) {
    if (size_in_range(*width) && size_in_range(*height))
      saved.size = PhysicalSize{static_cast<std::uint32_t>(*width), static_cast<std::uint32_t>(*height)};
    else
      problems.push_back(fmt::format("window {}: size {}x{} ignored", label, *width, *height));
  }
  if (x && y) {
    if (position_in_range(*x) && position_in_range(*y))
      saved.position = PhysicalPosition{static_cast<std::int32_t>(*x), static_cast<std::int32_t>(*y)};
    else
      problems.push_back(fmt::format("window {}: position {},{} ignored", label, *x, *y));
  }
  return saved;
}

}  // namespace

std::string encode(const SavedWindows& windows, StateFlags flags) {
  Json root = Json::object();
  for (const auto& [label, saved] : windows) {
    Json entry = Json::object();
    // A field is written only when its flag is enabled, even if a value was captured for it.
    if (has(flags, StateFlags::SIZE) && saved.size) {
      entry["width"] = saved.size->width;
      entry["height"] = saved.size->height;
    }
    if (has(flags, StateFlags::POSITION) && saved.position) {
      entry["x"] = saved.position->x;
      entry["y"] = saved.position->y;
    }
    if (has(flags, StateFlags::MAXIMIZED) && saved.maximized) entry["maximized"] = *saved.maximized;
    if (has(flags, StateFlags::VISIBLE) && saved.visible) entry["visible"] = *saved.visible;
    if (has(flags, StateFlags::FULLSCREEN) && saved.fullscreen) entry["fullscreen"] = *saved.fullscreen;
    // A window with nothing to write still appears as an empty object, which decodes to a
    // SavedWindow with every field unset.
    root[label] = std::move(entry);
  }
  return to_compact_json(root);
}

Result<Decoded> decode(std::string_view text) {
  // Failures of the whole text fail decode. Failures of a single window only add a problem and
  // skip that window.
  auto parsed = parse_json_strict(text);
  if (!parsed) return fw::error("not JSON: {}", parsed.error().message);
  if (!parsed->is_object()) return fw::error("not a JSON object");
  Decoded decoded;
  for (const auto& [label, value] : parsed->items()) {
    auto window = decode_window(value, decoded.problems, label);
    if (!window) {
      decoded.problems.push_back(fmt::format("window {} skipped: {}", label, window.error().message));
      continue;
    }
    decoded.windows.emplace(label, std::move(*window));
  }
  return decoded;
}

}  // namespace fw::window_state
