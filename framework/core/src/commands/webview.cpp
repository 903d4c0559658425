// plugin:webview|get_all_webviews, webview_position, webview_size, internal_toggle_devtools.
// The web view is the caller's own unless the arguments name another by "label".
#include <cmath>

#include "command_group.h"
#include "core_commands.h"
#include "shapes.h"

#ifndef FW_DEVELOPER_EXTRAS
// The developer tools stay off unless the build defines this as nonzero.
#define FW_DEVELOPER_EXTRAS 0
#endif

namespace fw::detail {
namespace {

// A native view together with the scale of its window, used to turn logical bounds into physical
// pixels.
struct Target {
  NativeWebView* view;
  double scale;
};

Result<Target> target_webview(const InvokeCall& call) {
  std::shared_ptr<WebViewRecord> record = caller_view(call);
  if (const Json* named = optional_arg(call, "label")) {
    if (!named->is_string()) return error("argument \"label\" must be a string");
    auto core = core_of(call);
    // The registry lock is held only for the lookup; afterwards record keeps the found entry
    // alive.
    std::lock_guard lock(core->registry_mutex);
    auto it = core->webviews.find(named->get_ref<const std::string&>());
    // A missing label and a null entry end in the same error.
    record = it == core->webviews.end() ? nullptr : it->second;
    if (!record) return error("no web view labelled \"{}\"", named->get<std::string>());
  }
  // This check applies to the caller's own view as much as to a named one.
  if (!record->alive.load() || !record->native) return error("web view {} is gone", record->label);
  // The scale stays 1.0 when the window is gone, has no native window, or reports no scale factor.
  double scale = 1.0;
  if (auto window = record->window.lock(); window && window->native) {
    if (auto s = window->native->scale_factor()) scale = *s;
  }
  return Target{record->native.get(), scale};
}

std::int32_t to_physical_coordinate(double logical, double scale) {
  // Rounds to the nearest value, with halves away from zero: 10.5 logical at scale 1.5 is 15.75,
  // which gives 16.
  return static_cast<std::int32_t>(std::lround(logical * scale));
}

std::uint32_t to_physical_length(double logical, double scale) {
  // A negative product is clamped to 0 before rounding, so the unsigned cast never wraps; 100.2 at
  // scale 2 is 200.4, which gives 200.
  return static_cast<std::uint32_t>(std::lround(std::max(0.0, logical * scale)));
}

}  // namespace

std::unique_ptr<Component> make_webview_commands() {
  std::map<std::string, GroupCommand, std::less<>> commands;
  commands["get_all_webviews"] = [](InvokeCall& call) -> Result<Json> {
    auto core = core_of(call);
    Json out = Json::array();
    std::lock_guard lock(core->registry_mutex);
    for (const auto& [label, record] : core->webviews) {
      // Web views that are still registered but no longer alive are left out.
      if (record->alive.load()) out.push_back({{"label", label}, {"windowLabel", record->window_label}});
    }
    return out;
  };
  commands["webview_position"] = [](InvokeCall& call) -> Result<Json> {
    auto target = target_webview(call);
    if (!target) return std::unexpected(target.error());
    const Bounds b = target->view->bounds();
    return position_json({to_physical_coordinate(b.position.x, target->scale),
                          to_physical_coordinate(b.position.y, target->scale)});
  };
  commands["webview_size"] = [](InvokeCall& call) -> Result<Json> {
    auto target = target_webview(call);
    if (!target) return std::unexpected(target.error());
    const Bounds b = target->view->bounds();
    return size_json(
        {to_physical_length(b.size.width, target->scale), to_physical_length(b.size.height, target->scale)});
  };
  commands["internal_toggle_devtools"] = [](InvokeCall& call) -> Result<Json> {
    // Checked before the target is resolved, so a build without the tools gives this answer
    // whatever label is passed.
    if (!FW_DEVELOPER_EXTRAS) return error("the developer tools are not enabled in this build");
    auto target = target_webview(call);
    if (!target) return std::unexpected(target.error());
    if (auto done = target->view->toggle_inspector(); !done) return std::unexpected(done.error());
    return Json(nullptr);
  };
  return std::make_unique<CommandGroup>("webview", std::move(commands));
}

}  // namespace fw::detail
