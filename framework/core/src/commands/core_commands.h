// The framework's command groups app, event, image, menu, path, resources, tray, webview
// and window, which the builder registers ahead of the application's components.
#pragma once

#include <memory>
#include <vector>

#include "app_core.h"
#include "event_hub.h"
#include "resource_table.h"

namespace fw::detail {

// What the groups share: the objects pages made and the pages' event listeners.
struct CoreCommandsShared {
  ResourceTable resources;
  EventHub events;
};

std::vector<std::unique_ptr<Component>> make_core_commands();

std::unique_ptr<Component> make_app_commands(std::shared_ptr<CoreCommandsShared> shared);
std::unique_ptr<Component> make_event_commands(std::shared_ptr<CoreCommandsShared> shared);
std::unique_ptr<Component> make_image_commands(std::shared_ptr<CoreCommandsShared> shared);
std::unique_ptr<Component> make_menu_commands(std::shared_ptr<CoreCommandsShared> shared);
std::unique_ptr<Component> make_path_commands();
std::unique_ptr<Component> make_resources_commands(std::shared_ptr<CoreCommandsShared> shared);
std::unique_ptr<Component> make_tray_commands(std::shared_ptr<CoreCommandsShared> shared);
std::unique_ptr<Component> make_webview_commands();
std::unique_ptr<Component> make_window_commands();

inline std::shared_ptr<AppCore> core_of(const InvokeCall& call) {
  return call.app().core();
}
inline const std::shared_ptr<WebViewRecord>& caller_view(const InvokeCall& call) {
  return call.webview.record();
}

// The live window of that label, or an error that names it.
inline Result<std::shared_ptr<WindowRecord>> live_window(const InvokeCall& call, const std::string& label) {
  auto core = core_of(call);
  std::shared_ptr<WindowRecord> record;
  {
    std::lock_guard lock(core->registry_mutex);
    auto it = core->windows.find(label);
    if (it != core->windows.end()) record = it->second;
  }
  if (!record || !record->alive.load() || !record->native) return error("no window labelled \"{}\"", label);
  return record;
}

struct MenuNode;
// What a chosen item of a page-built menu does: a check item flips, and the web view that
// made the menu hears "menu:activated" with the item's id.
std::function<void(const std::string&)> menu_activation(const InvokeCall& call,
                                                        std::shared_ptr<CoreCommandsShared> shared,
                                                        std::shared_ptr<MenuNode> root);

// A page's handler id: a whole number a double can carry exactly.
Result<std::uint64_t> handler_arg(const InvokeCall& call);

}  // namespace fw::detail
