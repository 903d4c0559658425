// plugin:window|...: what a page may read of a window (sizes, positions, state, monitors,
// theme, pointer) and internal_toggle_maximize. The window is the caller's own unless the
// arguments name another by "label".
#include "command_group.h"
#include "core_commands.h"
#include "shapes.h"

namespace fw::detail {
namespace {

Result<NativeWindow*> target_window(const InvokeCall& call) {
  // Defaults to the window that holds the caller's web view. live_window resolves the label, and
  // its errors are passed on unchanged.
  std::string label = caller_view(call)->window_label;
  if (const Json* named = optional_arg(call, "label")) {
    if (!named->is_string()) return error("argument \"label\" must be a string");
    label = named->get<std::string>();
  }
  auto record = live_window(call, label);
  if (!record) return std::unexpected(record.error());
  return (*record)->native.get();
}

// Builds a command that resolves the target window, runs read on it and turns a successful value
// into JSON with write. An error from resolving the window or from read is returned as it is.
template <class T, class F>
GroupCommand window_query(F&& read, Json (*write)(const T&)) {
  return [read = std::forward<F>(read), write](InvokeCall& call) -> Result<Json> {
    auto window = target_window(call);
    if (!window) return std::unexpected(window.error());
    Result<T> value = read(**window);
    if (!value) return std::unexpected(value.error());
    return write(*value);
  };
}

// These adapters have the const T& shape that window_query expects, because size_json and
// position_json take their arguments by value.
Json as_json_bool(const bool& b) {
  return Json(b);
}
Json as_json_size(const PhysicalSize& s) {
  return size_json(s);
}
Json as_json_position(const PhysicalPosition& p) {
  return position_json(p);
}

// Makes one command per boolean field of WindowTraits, chosen by member pointer. traits() is
// fetched anew on each call, and only the named field is answered.
GroupCommand trait(bool WindowTraits::*field) {
  return window_query<bool>(
      [field](NativeWindow& w) -> Result<bool> {
        auto traits = w.traits();
        if (!traits) return std::unexpected(traits.error());
        return (*traits).*field;
      },
      &as_json_bool);
}

// Answers NOT_AVAILABLE for every call, without looking at the arguments or resolving a window.
GroupCommand not_available() {
  return [](InvokeCall&) -> Result<Json> { return error_message(std::string(NOT_AVAILABLE)); };
}

bool contains(const MonitorInfo& m, double x, double y) {
  // A half-open test against the monitor's physical rectangle. A monitor at x 0 that is 1920 wide
  // holds x 1919.9 but not 1920, so a point on a shared edge belongs to the monitor that starts
  // there.
  return x >= m.position.x && y >= m.position.y && x < m.position.x + static_cast<double>(m.size.width) &&
         y < m.position.y + static_cast<double>(m.size.height);
}

}  // namespace

std::unique_ptr<Component> make_window_commands() {
  std::map<std::string, GroupCommand, std::less<>> commands;
  commands["activity_name"] = not_available();
  commands["scene_identifier"] = not_available();
  // Answers the bare scale number rather than an object.
  commands["scale_factor"] = [](InvokeCall& call) -> Result<Json> {
    auto window = target_window(call);
    if (!window) return std::unexpected(window.error());
    auto scale = (*window)->scale_factor();
    if (!scale) return std::unexpected(scale.error());
    return Json(*scale);
  };
  commands["inner_size"] =
      window_query<PhysicalSize>([](NativeWindow& w) { return w.inner_size(); }, &as_json_size);
  commands["outer_size"] =
      window_query<PhysicalSize>([](NativeWindow& w) { return w.outer_size(); }, &as_json_size);
  commands["inner_position"] =
      window_query<PhysicalPosition>([](NativeWindow& w) { return w.inner_position(); }, &as_json_position);
  commands["outer_position"] =
      window_query<PhysicalPosition>([](NativeWindow& w) { return w.outer_position(); }, &as_json_position);
  commands["is_maximized"] =
      window_query<bool>([](NativeWindow& w) { return w.is_maximized(); }, &as_json_bool);
  commands["is_minimized"] =
      window_query<bool>([](NativeWindow& w) { return w.is_minimized(); }, &as_json_bool);
  commands["is_fullscreen"] =
      window_query<bool>([](NativeWindow& w) { return w.is_fullscreen(); }, &as_json_bool);
  commands["is_visible"] = window_query<bool>([](NativeWindow& w) { return w.is_visible(); }, &as_json_bool);
  commands["is_focused"] = window_query<bool>([](NativeWindow& w) { return w.is_focused(); }, &as_json_bool);
  // Each trait query reads the full WindowTraits and answers one field of it.
  commands["is_always_on_top"] = trait(&WindowTraits::always_on_top);
  commands["is_closable"] = trait(&WindowTraits::closable);
  commands["is_decorated"] = trait(&WindowTraits::decorated);
  commands["is_enabled"] = trait(&WindowTraits::enabled);
  commands["is_maximizable"] = trait(&WindowTraits::maximizable);
  commands["is_minimizable"] = trait(&WindowTraits::minimizable);
  commands["is_resizable"] = trait(&WindowTraits::resizable);
  commands["title"] = [](InvokeCall& call) -> Result<Json> {
    auto window = target_window(call);
    if (!window) return std::unexpected(window.error());
    // The title is wrapped directly, with no failure case to check.
    return Json((*window)->title());
  };
  commands["theme"] = [](InvokeCall& call) -> Result<Json> {
    auto window = target_window(call);
    if (!window) return std::unexpected(window.error());
    auto theme = (*window)->theme();
    if (!theme) return std::unexpected(theme.error());
    // Any theme other than Dark is reported as light.
    return Json(*theme == Theme::Dark ? "dark" : "light");
  };
  commands["current_monitor"] = [](InvokeCall& call) -> Result<Json> {
    auto window = target_window(call);
    if (!window) return std::unexpected(window.error());
    auto monitor = (*window)->current_monitor();
    if (!monitor) return std::unexpected(monitor.error());
    // A window that is on no known monitor answers null.
    return optional_monitor_json(*monitor);
  };
  commands["primary_monitor"] = [](InvokeCall& call) -> Result<Json> {
    // This does not depend on any window, so a "label" argument is not looked at.
    auto monitor = core_of(call)->backend->primary_monitor();
    if (!monitor) return std::unexpected(monitor.error());
    return optional_monitor_json(*monitor);
  };
  commands["available_monitors"] = [](InvokeCall& call) -> Result<Json> {
    auto monitors = core_of(call)->backend->monitors();
    if (!monitors) return std::unexpected(monitors.error());
    Json out = Json::array();
    for (const auto& m : *monitors) out.push_back(monitor_json(m));
    return out;
  };
  commands["monitor_from_point"] = [](InvokeCall& call) -> Result<Json> {
    // Both coordinates are required, and they are compared against the monitors in physical
    // pixels.
    auto x = number_arg(call, "x");
    if (!x) return std::unexpected(x.error());
    auto y = number_arg(call, "y");
    if (!y) return std::unexpected(y.error());
    auto monitors = core_of(call)->backend->monitors();
    if (!monitors) return std::unexpected(monitors.error());
    // The first monitor in backend order that contains the point wins; a point outside every
    // monitor gives null.
    for (const auto& m : *monitors) {
      if (contains(m, *x, *y)) return monitor_json(m);
    }
    return Json(nullptr);
  };
  commands["cursor_position"] = [](InvokeCall& call) -> Result<Json> {
    auto position = core_of(call)->backend->cursor_position();
    if (!position) return std::unexpected(position.error());
    return position_json(*position);
  };
  commands["get_all_windows"] = [](InvokeCall& call) -> Result<Json> {
    auto core = core_of(call);
    Json out = Json::array();
    std::lock_guard lock(core->registry_mutex);
    for (const auto& [label, record] : core->windows) {
      // Lists only the labels of windows still alive, read under the registry lock.
      if (record->alive.load()) out.push_back(label);
    }
    return out;
  };
  commands["internal_toggle_maximize"] = [](InvokeCall& call) -> Result<Json> {
    auto window = target_window(call);
    if (!window) return std::unexpected(window.error());
    auto traits = (*window)->traits();
    if (!traits) return std::unexpected(traits.error());
    // As the title bar's double click: only a window that may be resized and maximised.
    if (!traits->resizable || !traits->maximizable) return Json(nullptr);
    // The current state picks the direction: a maximised window is restored, and any other window
    // is maximised.
    auto maximized = (*window)->is_maximized();
    if (!maximized) return std::unexpected(maximized.error());
    Status done = *maximized ? (*window)->unmaximize() : (*window)->maximize();
    if (!done) return std::unexpected(done.error());
    return Json(nullptr);
  };
  return std::make_unique<CommandGroup>("window", std::move(commands));
}

}  // namespace fw::detail
