// plugin:app|name, version, identifier, bundle_type, toolkit_version,
// supports_multiple_windows, register_listener, remove_listener.
#include "command_group.h"
#include "core_commands.h"

namespace fw::detail {
namespace {

// The version of this framework, answered by toolkit_version.
constexpr std::string_view FRAMEWORK_VERSION = "1.0.0";
// How the application is packaged on this platform (as the updater names it).
constexpr std::string_view BUNDLE_TYPE = "tarball";

}  // namespace

// Builds the "app" group. The info commands read package and config data through `call.app()`. The
// listener commands use the `EventHub` in `shared`, the same hub the "event" group uses.
std::unique_ptr<Component> make_app_commands(std::shared_ptr<CoreCommandsShared> shared) {
  std::map<std::string, GroupCommand, std::less<>> commands;
  commands["name"] = [](InvokeCall& call) -> Result<Json> { return Json(call.app().package_info().name); };
  commands["version"] = [](InvokeCall& call) -> Result<Json> {
    return Json(call.app().package_info().version.to_string());
  };
  commands["identifier"] = [](InvokeCall& call) -> Result<Json> {
    return Json(call.app().config().identifier);
  };
  // Both answers are fixed constants from this file, not read from the application.
  commands["bundle_type"] = [](InvokeCall&) -> Result<Json> { return Json(BUNDLE_TYPE); };
  commands["toolkit_version"] = [](InvokeCall&) -> Result<Json> { return Json(FRAMEWORK_VERSION); };
  commands["supports_multiple_windows"] = [](InvokeCall&) -> Result<Json> { return Json(true); };
  // Works like `event|listen`, but the target is always App. By `reaches`, such a listener takes
  // only events sent to App or to Any; events for a label never reach it.
  commands["register_listener"] = [shared](InvokeCall& call) -> Result<Json> {
    auto name = string_arg(call, "event");
    if (!name) return std::unexpected(name.error());
    if (!valid_event_name(*name)) return error("invalid event name \"{}\"", *name);
    auto handler = handler_arg(call);
    if (!handler) return std::unexpected(handler.error());
    auto id = shared->events.listen(*core_of(call), caller_view(call), std::move(*name),
                                    EventTarget{EventTarget::Kind::App, {}}, *handler);
    if (!id) return std::unexpected(id.error());
    return Json(*id);
  };
  commands["remove_listener"] = [shared](InvokeCall& call) -> Result<Json> {
    auto name = string_arg(call, "event");
    if (!name) return std::unexpected(name.error());
    auto id = id_arg(call, "eventId");
    if (!id) return std::unexpected(id.error());
    (void)shared->events.unlisten(*caller_view(call), *name, *id);
    return Json(nullptr);
  };
  return std::make_unique<CommandGroup>("app", std::move(commands));
}

}  // namespace fw::detail
