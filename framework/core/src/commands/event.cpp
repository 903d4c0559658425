// plugin:event|listen, unlisten, emit, emit_to.
#include "command_group.h"
#include "core_commands.h"

namespace fw::detail {
namespace {

// A name that fails `string_arg` is passed back unchanged. A name that is a string but invalid
// gets an error listing the allowed characters.
Result<std::string> event_arg(const InvokeCall& call) {
  auto name = string_arg(call, "event");
  if (!name) return name;
  if (!valid_event_name(*name))
    return error("invalid event name \"{}\": use letters, digits, '-', '/', ':' and '_'", *name);
  return name;
}

// Pages may listen to reserved names but not emit them. For example, "window:focus" is refused
// here because of its "window:" prefix.
Result<std::string> emittable_event_arg(const InvokeCall& call) {
  auto name = event_arg(call);
  if (name && reserved_event_name(*name)) return error("event {} is raised by the framework only", *name);
  return name;
}

// A missing or null payload becomes JSON null, so both delivery paths always get a value.
Json payload_arg(const InvokeCall& call) {
  const Json* payload = optional_arg(call, "payload");
  return payload == nullptr ? Json(nullptr) : *payload;
}

// Page listeners first, then the core's own listeners (which take every page event).
Result<Json> emit_from_page(CoreCommandsShared& shared, InvokeCall& call, const EventTarget& target) {
  auto name = emittable_event_arg(call);
  if (!name) return std::unexpected(name.error());
  const Json payload = payload_arg(call);
  auto core = core_of(call);
  // Page listeners get the payload as JSON. The core's listeners then get the same payload as
  // compact JSON text.
  shared.events.deliver(core, *name, target, payload);
  core->deliver_event(*name, to_compact_json(payload));
  return Json(nullptr);
}

}  // namespace

std::unique_ptr<Component> make_event_commands(std::shared_ptr<CoreCommandsShared> shared) {
  std::map<std::string, GroupCommand, std::less<>> commands;
  commands["listen"] = [shared](InvokeCall& call) -> Result<Json> {
    auto name = event_arg(call);
    if (!name) return std::unexpected(name.error());
    auto handler = handler_arg(call);
    if (!handler) return std::unexpected(handler.error());
    EventTarget target;
    // Without a target, the listener keeps the default Any. `reaches` then gives it events for its
    // own web view and window, plus Any events.
    if (const Json* t = optional_arg(call, "target")) {
      auto parsed = parse_event_target(*t);
      if (!parsed) return std::unexpected(parsed.error());
      target = std::move(*parsed);
    }
    auto id = shared->events.listen(*core_of(call), caller_view(call), std::move(*name), std::move(target),
                                    *handler);
    if (!id) return std::unexpected(id.error());
    return Json(*id);
  };
  commands["unlisten"] = [shared](InvokeCall& call) -> Result<Json> {
    auto name = event_arg(call);
    if (!name) return std::unexpected(name.error());
    auto id = id_arg(call, "eventId");
    if (!id) return std::unexpected(id.error());
    (void)shared->events.unlisten(*caller_view(call), *name, *id);  // a second unlisten is not an error
    return Json(nullptr);
  };
  // An empty `EventTarget` has kind Any, which `reaches` sends to every listener with that name.
  commands["emit"] = [shared](InvokeCall& call) { return emit_from_page(*shared, call, EventTarget{}); };
  commands["emit_to"] = [shared](InvokeCall& call) -> Result<Json> {
    const Json* t = optional_arg(call, "target");
    // Unlike `listen`, `emit_to` requires a target. A bare string label parses as AnyLabel.
    if (t == nullptr) return error("argument \"target\" is missing");
    auto target = parse_event_target(*t);
    if (!target) return std::unexpected(target.error());
    return emit_from_page(*shared, call, *target);
  };
  auto group = std::make_unique<CommandGroup>("event", std::move(commands));
  group->with_page_script(event_page_script());
  return group;
}

}  // namespace fw::detail
