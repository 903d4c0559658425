/*
 * Builds the framework's nine command groups in a fixed order. One `CoreCommandsShared` is made
 * per call and handed to the groups that take it; the path, webview and window groups take none.
 * The page's handler-id argument reader is defined here too.
 */
#include "core_commands.h"

#include "command_group.h"

namespace fw::detail {

std::vector<std::unique_ptr<Component>> make_core_commands() {
  auto shared = std::make_shared<CoreCommandsShared>();
  std::vector<std::unique_ptr<Component>> groups;
  groups.push_back(make_app_commands(shared));
  groups.push_back(make_event_commands(shared));
  groups.push_back(make_image_commands(shared));
  groups.push_back(make_menu_commands(shared));
  groups.push_back(make_path_commands());
  groups.push_back(make_resources_commands(shared));
  groups.push_back(make_tray_commands(shared));
  groups.push_back(make_webview_commands());
  groups.push_back(make_window_commands());
  return groups;
}

Result<std::uint64_t> handler_arg(const InvokeCall& call) {
  const Json* v = optional_arg(call, "handler");
  // This is 2^53 = 9007199254740992, and it is inclusive: 2^53 passes, 2^53+1 fails. Negative and
  // non-integer values also fail.
  constexpr std::int64_t MAX_EXACT = std::int64_t{1} << 53;
  if (v == nullptr || !v->is_number_integer() || v->get<std::int64_t>() < 0 ||
      v->get<std::int64_t>() > MAX_EXACT)
    return error("argument \"handler\" must be a handler id");
  return static_cast<std::uint64_t>(v->get<std::int64_t>());
}

}  // namespace fw::detail
