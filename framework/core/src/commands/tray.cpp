// plugin:tray|...: this platform build shows no tray icon, so every tray command answers
// that it is not available.
#include "command_group.h"
#include "core_commands.h"

namespace fw::detail {

std::unique_ptr<Component> make_tray_commands() {
  constexpr std::string_view COMMANDS[] = {"get_by_id",
                                           "new",
                                           "remove_by_id",
                                           "set_icon",
                                           "set_icon_as_template",
                                           "set_icon_with_as_template",
                                           "set_menu",
                                           "set_show_menu_on_left_click",
                                           "set_temp_dir_path",
                                           "set_title",
                                           "set_tooltip",
                                           "set_visible"};
  std::map<std::string, GroupCommand, std::less<>> commands;
  for (std::string_view name : COMMANDS) {
    commands.emplace(name,
                     [](InvokeCall&) -> Result<Json> { return error_message(std::string(NOT_AVAILABLE)); });
  }
  return std::make_unique<CommandGroup>("tray", std::move(commands));
}

}  // namespace fw::detail
