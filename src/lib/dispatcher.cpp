#include "lib/dispatcher.h"

#include <array>
#include <functional>
#include <string_view>

#include "chrome/chrome_state.h"
#include "fw/app.h"
#include "lib/window_controls.h"
#include "updater/commands.h"

namespace kestrion::lib {

namespace {

using platform::NavAction;
using updater::UpdateState;

// Title-bar commands take the application handle only and answer null.
using AppCommand = void (*)(const fw::AppHandle&);
// Update commands that need the update state; they answer what they return.
using StateCommand = fw::Json (*)(fw::InvokeCall&, UpdateState&);

struct AppEntry {
  std::string_view name;
  AppCommand body;
};
struct StateEntry {
  std::string_view name;
  StateCommand body;
};

constexpr std::array APP_COMMANDS{
    AppEntry{"chrome_back", [](const fw::AppHandle& app) { chrome::chrome_navigate(app, NavAction::Back); }},
    AppEntry{"chrome_forward",
             [](const fw::AppHandle& app) { chrome::chrome_navigate(app, NavAction::Forward); }},
    AppEntry{"chrome_reload",
             [](const fw::AppHandle& app) { chrome::chrome_navigate(app, NavAction::Reload); }},
    AppEntry{"chrome_close", chrome_close},
    AppEntry{"chrome_minimize", chrome_minimize},
    AppEntry{"chrome_toggle_maximize", chrome_toggle_maximize},
    AppEntry{"chrome_start_drag", chrome_start_drag},
    AppEntry{"chrome_ready", chrome::chrome_ready},
};

constexpr std::array STATE_COMMANDS{
    StateEntry{"update_stage",
               [](fw::InvokeCall& call, UpdateState& state) {
                 return fw::Json(updater::stage_name(updater::update_stage(call.webview, state)));
               }},
    StateEntry{"update_approve",
               [](fw::InvokeCall& call, UpdateState& state) {
                 updater::update_approve(call.webview, state);
                 return fw::Json(nullptr);
               }},
    StateEntry{"update_postpone",
               [](fw::InvokeCall& call, UpdateState& state) {
                 updater::update_postpone(call.webview, state);
                 return fw::Json(nullptr);
               }},
    StateEntry{"update_version",
               [](fw::InvokeCall& call, UpdateState& state) {
                 auto version = updater::update_version(call.webview, state);
                 return version ? fw::Json(*version) : fw::Json(nullptr);
               }},
    StateEntry{"update_unapprove",
               [](fw::InvokeCall& call, UpdateState& state) {
                 updater::update_unapprove(call.webview, state);
                 return fw::Json(nullptr);
               }},
    StateEntry{"update_install_now",
               [](fw::InvokeCall& call, UpdateState& state) {
                 updater::update_install_now(call.webview, call.app(), state);
                 return fw::Json(nullptr);
               }},
};

}  // namespace

bool dispatch_command(fw::InvokeCall& call) {
  const std::string_view name = call.command;
  for (const auto& entry : APP_COMMANDS) {
    if (entry.name != name) continue;
    entry.body(call.app());
    call.responder.resolve(fw::Json(nullptr));
    return true;
  }
  for (const auto& entry : STATE_COMMANDS) {
    if (entry.name != name) continue;
    auto state = call.app().state<UpdateState>();
    if (!state) {
      call.responder.reject(fw::missing_state(name, "state"));
      return true;
    }
    call.responder.resolve(entry.body(call, *state));
    return true;
  }
  if (name == "update_open_details") {
    updater::update_open_details(call.webview, call.app());
    call.responder.resolve(fw::Json(nullptr));
    return true;
  }
  if (name == "update_close_details") {
    updater::update_close_details(call.webview);
    call.responder.resolve(fw::Json(nullptr));
    return true;
  }
  return false;
}

}  // namespace kestrion::lib
