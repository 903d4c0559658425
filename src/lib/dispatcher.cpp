#include "lib/dispatcher.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <variant>

#include "chrome/chrome_state.h"
#include "fw/app.h"
#include "lib/window_controls.h"
#include "updater/commands.h"

namespace kestrion::lib {

namespace {

using platform::NavAction;
using updater::UpdateState;

// Title-bar commands that take the application handle only; they answer null.
using AppBody = void (*)(const fw::AppHandle&);
// Commands that judge the calling web view and need nothing else; they answer null.
using CallerBody = void (*)(fw::InvokeCall&);
// Update commands that need the update state; they answer what they return, and a call
// made while the application keeps no update state is rejected.
using StateBody = fw::Json (*)(fw::InvokeCall&, UpdateState&);

// One row per command: adding a command is adding its row.
struct Command {
  std::string_view name;
  std::variant<AppBody, CallerBody, StateBody> body;
};

constexpr std::array COMMANDS{
    Command{"chrome_back",
            AppBody{[](const fw::AppHandle& app) { chrome::chrome_navigate(app, NavAction::Back); }}},
    Command{"chrome_forward",
            AppBody{[](const fw::AppHandle& app) { chrome::chrome_navigate(app, NavAction::Forward); }}},
    Command{"chrome_reload",
            AppBody{[](const fw::AppHandle& app) { chrome::chrome_navigate(app, NavAction::Reload); }}},
    Command{"chrome_close", AppBody{chrome_close}},
    Command{"chrome_minimize", AppBody{chrome_minimize}},
    Command{"chrome_toggle_maximize", AppBody{chrome_toggle_maximize}},
    Command{"chrome_start_drag", AppBody{chrome_start_drag}},
    Command{"chrome_ready", AppBody{chrome::chrome_ready}},
    Command{"update_stage", StateBody{[](fw::InvokeCall& call, UpdateState& state) {
              return fw::Json(updater::stage_name(updater::update_stage(call.webview, state)));
            }}},
    Command{"update_approve", StateBody{[](fw::InvokeCall& call, UpdateState& state) {
              updater::update_approve(call.webview, state);
              return fw::Json(nullptr);
            }}},
    Command{"update_postpone", StateBody{[](fw::InvokeCall& call, UpdateState& state) {
              updater::update_postpone(call.webview, state);
              return fw::Json(nullptr);
            }}},
    Command{"update_version", StateBody{[](fw::InvokeCall& call, UpdateState& state) {
              auto version = updater::update_version(call.webview, state);
              return version ? fw::Json(*version) : fw::Json(nullptr);
            }}},
    Command{"update_unapprove", StateBody{[](fw::InvokeCall& call, UpdateState& state) {
              updater::update_unapprove(call.webview, state);
              return fw::Json(nullptr);
            }}},
    Command{"update_install_now", StateBody{[](fw::InvokeCall& call, UpdateState& state) {
              updater::update_install_now(call.webview, call.app(), state);
              return fw::Json(nullptr);
            }}},
    Command{"update_open_details",
            CallerBody{[](fw::InvokeCall& call) { updater::update_open_details(call.webview, call.app()); }}},
    Command{"update_close_details",
            CallerBody{[](fw::InvokeCall& call) { updater::update_close_details(call.webview); }}},
};

void run(const Command& command, fw::InvokeCall& call) {
  if (const auto* body = std::get_if<AppBody>(&command.body)) {
    (*body)(call.app());
    call.responder.resolve(fw::Json(nullptr));
  } else if (const auto* body = std::get_if<CallerBody>(&command.body)) {
    (*body)(call);
    call.responder.resolve(fw::Json(nullptr));
  } else if (const auto* body = std::get_if<StateBody>(&command.body)) {
    auto state = call.app().state<UpdateState>();
    if (!state) {
      call.responder.reject(fw::missing_state(command.name, "state"));
      return;
    }
    call.responder.resolve((*body)(call, *state));
  }
}

}  // namespace

bool dispatch_command(fw::InvokeCall& call) {
  const std::string_view name = call.command;
  const auto command = std::ranges::find(COMMANDS, name, &Command::name);
  if (command == COMMANDS.end()) return false;
  run(*command, call);
  return true;
}

}  // namespace kestrion::lib
