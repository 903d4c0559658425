#include "fw/updater/component.h"

#include <array>
#include <algorithm>

#include <fmt/format.h>

#include "fw/invoke.h"

namespace fw::updater {

Status UpdaterComponent::initialize(const AppHandle& app, const Json* settings) {
  (void)app;
  if (settings == nullptr) return {};
  auto parsed = parse_updater_settings(*settings);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  settings_ = std::move(*parsed);
  return {};
}

bool UpdaterComponent::handle_command(std::string_view command, InvokeCall& call) {
  // The access table grants none of these; a call that gets here anyway is refused.
  static constexpr std::array<std::string_view, 4> commands = {"check", "download",
                                                               "download_and_install", "install"};
  if (std::find(commands.begin(), commands.end(), command) == commands.end()) return false;
  call.responder.reject(fmt::format("updater.{} is not available to pages", command));
  return true;
}

}  // namespace fw::updater
