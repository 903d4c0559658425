// plugin:resources|close: releases an object the calling web view made.
#include "command_group.h"
#include "core_commands.h"
#include "fw/webview.h"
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
  // The objects and listeners of a document go with it. They are released from a later loop
  // turn (a tray leaves the panel then), never inside the engine's report of the commit.
  group->on_document_committed([shared](const WebView& view) {
    shared->events.drop(*view.record());
    auto gone = shared->resources.take_all(*view.record());
    if (gone.empty()) return;
    (void)view.app().post([gone = std::move(gone)]() mutable { gone.clear(); });
  });
  return group;
}

}  // namespace fw::detail
