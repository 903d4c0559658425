// plugin:resources|close: releases an object the calling web view made.
#include "command_group.h"
#include "core_commands.h"
#include "fw/window.h"

namespace fw::detail {

std::unique_ptr<Component> make_resources_commands(std::shared_ptr<CoreCommandsShared> shared) {
  std::map<std::string, GroupCommand, std::less<>> commands;
  commands["close"] = [shared](InvokeCall& call) -> Result<Json> {
    auto rid = id_arg(call, "rid");
    if (!rid) return std::unexpected(rid.error());
    if (!shared->resources.close(caller_view(call), *rid)) return error("no resource with id {}", *rid);
    return Json(nullptr);
  };
  auto group = std::make_unique<CommandGroup>("resources", std::move(commands));
  // A destroyed window's web views are gone once its Destroyed event has been handled:
  // their objects and listeners go with them then.
  group->on_window_destroyed([shared](const Window& window) {
    (void)window.app().post([shared] {
      shared->resources.purge();
      shared->events.purge();
    });
  });
  return group;
}

}  // namespace fw::detail
