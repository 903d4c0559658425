/*
 * Provides a shell component whose only working command is "open". It works only when the settings
 * switch it on, and then only for http, https, mailto and tel addresses. Those are checked by the
 * opener's URL rules and launched detached with the same default opener. The process-control
 * commands are rejected by name, and anything else is left to other handlers.
 */
#include "fw/components/shell.h"

#include <array>

#include "detached_launch.h"
#include "fw/components/opener.h"
#include "fw/invoke.h"
#include "fw/support/log.h"

namespace fw::shell {
namespace {

constexpr std::string_view TARGET = "fw::shell";

bool opens_in_browser(std::string_view path) {
  constexpr std::array<std::string_view, 4> prefixes = {"http://", "https://", "mailto:", "tel:"};
  for (auto prefix : prefixes)
    if (path.starts_with(prefix)) return true;
  return false;
}

}  // namespace

// Missing settings, null settings, or a missing or null `open` all mean off. A non-object, or a
// non-boolean `open`, is an error that makes `initialize` fail.
Result<bool> open_enabled(const Json* settings) {
  if (settings == nullptr || settings->is_null()) return false;
  if (!settings->is_object()) return fw::error("shell settings must be an object");
  auto open = settings->find("open");
  if (open == settings->end() || open->is_null()) return false;
  if (!open->is_boolean()) return fw::error("shell settings: `open` must be a boolean");
  return open->get<bool>();
}

Status Shell::initialize(const AppHandle& app, const Json* settings) {
  (void)app;
  auto open = open_enabled(settings);
  if (!open) return std::unexpected(open.error());
  open_ = *open;
  return {};
}

std::vector<std::string> Shell::page_scripts() const {
  return {std::string(page_script())};
}

bool Shell::handle_command(std::string_view command, InvokeCall& call) {
  if (command == "open") {
    // Checked before the payload, so a switched-off component gives the same refusal whatever it
    // is sent.
    if (!open_) {
      call.responder.reject(std::string(OPEN_REFUSAL));
      return true;
    }
    const Json& args = call.payload;
    auto path = args.is_object() ? args.find("path") : args.end();
    if (!args.is_object() || path == args.end() || !path->is_string()) {
      call.responder.reject("invalid args `path` for command `open`: a string is required");
      return true;
    }
    const auto& text = path->get_ref<const std::string&>();
    // Switched on, it still opens only what a browser opens; the program is never the page's.
    if (!opens_in_browser(text)) {
      call.responder.reject("shell.open accepts only http, https, mailto and tel addresses");
      return true;
    }
    // The prefix check comes first, so the opener's control-character and leading '-' rules apply
    // only to addresses that already passed it.
    if (auto checked = opener::check_url_text(text); !checked) {
      call.responder.reject(checked.error().message);
      return true;
    }
    if (auto opened = component_support::launch_detached(opener::OPEN_COMMAND, {text}); !opened) {
      log::warn(TARGET, "shell.open failed: {}", opened.error().message);
      call.responder.reject(opened.error().message);
      return true;
    }
    call.responder.resolve(nullptr);
    return true;
  }
  // Rejected whether or not `open` is enabled.
  if (command == "execute" || command == "kill" || command == "spawn" || command == "stdin_write") {
    call.responder.reject(fmt::format("shell.{} is not allowed from JavaScript", command));
    return true;
  }
  return false;
}

}  // namespace fw::shell

namespace fw {

std::unique_ptr<Component> make_shell() {
  return std::make_unique<shell::Shell>();
}

}  // namespace fw
