/*
 * Routes each invoke call to the shell's own commands through a constant table whose rows pair an
 * exact name with the local page allowed to call it and a body of one of three shapes.
 * dispatch_command finds the row, has allowed() judge the caller by the view's label and the
 * document it has committed, and then run() calls the body and answers the call. A name not in the
 * table goes back unanswered with false, so other handlers can take it. A refused or answered call
 * returns true.
 */
#include "lib/dispatcher.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "base/labels.h"
#include "chrome/chrome_state.h"
#include "chrome_scheme/scheme.h"
#include "fw/app.h"
#include "fw/support/log.h"
#include "lib/window_controls.h"
#include "updater/commands.h"

namespace kestrion::lib {

namespace {

using platform::NavAction;
using updater::UpdateState;

// Log target under which refused calls are reported.
constexpr std::string_view TARGET = "kestrion_desktop_lib::lib";

// Title-bar commands that take the application handle only; they answer null.
using AppBody = void (*)(const fw::AppHandle&);
// Commands that judge the calling web view and need nothing else; they answer null.
using CallerBody = void (*)(fw::InvokeCall&);
// Update commands that need the update state; they answer what they return, and a call
// made while the application keeps no update state is rejected.
using StateBody = fw::Json (*)(fw::InvokeCall&, UpdateState&);

// The local pages that call the shell's commands, each in its own web view.
enum class Callers : std::uint8_t { TitleBar, Details, TitleBarOrDetails };

// One row per command: adding a command is adding its row.
struct Command {
  // Matched whole and case-sensitively by dispatch_command.
  std::string_view name;
  // Which local page, judged by is_page, may call this command.
  Callers callers;
  // Its alternative decides in run() what the call needs and how it is answered.
  std::variant<AppBody, CallerBody, StateBody> body;
};

// std::ranges::find stops at the first match, so a name that appeared twice would only ever reach
// its first row.
constexpr std::array COMMANDS{
    Command{"chrome_back", Callers::TitleBar,
            AppBody{[](const fw::AppHandle& app) { chrome::chrome_navigate(app, NavAction::Back); }}},
    Command{"chrome_forward", Callers::TitleBar,
            AppBody{[](const fw::AppHandle& app) { chrome::chrome_navigate(app, NavAction::Forward); }}},
    Command{"chrome_reload", Callers::TitleBar,
            AppBody{[](const fw::AppHandle& app) { chrome::chrome_navigate(app, NavAction::Reload); }}},
    Command{"chrome_close", Callers::TitleBar, AppBody{chrome_close}},
    Command{"chrome_minimize", Callers::TitleBar, AppBody{chrome_minimize}},
    Command{"chrome_toggle_maximize", Callers::TitleBar, AppBody{chrome_toggle_maximize}},
    Command{"chrome_start_drag", Callers::TitleBar, AppBody{chrome_start_drag}},
    Command{"chrome_ready", Callers::TitleBar, AppBody{chrome::chrome_ready}},
    Command{"update_stage", Callers::TitleBar, StateBody{[](fw::InvokeCall& call, UpdateState& state) {
              // The stage is answered as its name in a JSON string, not as a number.
              return fw::Json(updater::stage_name(updater::update_stage(call.webview, state)));
            }}},
    Command{"update_approve", Callers::TitleBar, StateBody{[](fw::InvokeCall& call, UpdateState& state) {
              updater::update_approve(call.webview, state);
              return fw::Json(nullptr);
            }}},
    Command{"update_postpone", Callers::TitleBar, StateBody{[](fw::InvokeCall& call, UpdateState& state) {
              updater::update_postpone(call.webview, state);
              return fw::Json(nullptr);
            }}},
    Command{"update_version", Callers::TitleBarOrDetails,
            StateBody{[](fw::InvokeCall& call, UpdateState& state) {
              auto version = updater::update_version(call.webview, state);
              // No version known gives JSON null, so the page gets either a string or null.
              return version ? fw::Json(*version) : fw::Json(nullptr);
            }}},
    Command{"update_unapprove", Callers::TitleBarOrDetails,
            StateBody{[](fw::InvokeCall& call, UpdateState& state) {
              updater::update_unapprove(call.webview, state);
              return fw::Json(nullptr);
            }}},
    Command{"update_install_now", Callers::Details, StateBody{[](fw::InvokeCall& call, UpdateState& state) {
              // Unlike the other update bodies, this one also needs the application handle.
              updater::update_install_now(call.webview, call.app(), state);
              return fw::Json(nullptr);
            }}},
    Command{"update_open_details", Callers::TitleBar,
            CallerBody{[](fw::InvokeCall& call) { updater::update_open_details(call.webview, call.app()); }}},
    Command{"update_close_details", Callers::Details,
            CallerBody{[](fw::InvokeCall& call) { updater::update_close_details(call.webview); }}},
};

// The caller is the page itself, judged by the document its view has committed: the
// shell's own page at its path, in the web view made for it.
bool is_page(const fw::CallerContext& caller, std::string_view view_label, std::string_view path) {
  // A view with the right label but no committed document is never the page, nor is the right
  // document in another view.
  if (caller.webview_label != view_label || !caller.page_url) return false;
  const weburl::Url& url = *caller.page_url;
  // host() is optional, so a URL with no host differs from "localhost" and is refused. Scheme,
  // host and path must all match exactly.
  return url.scheme() == chrome_scheme::SCHEME &&
         url.host() == std::optional<std::string_view>("localhost") && url.path() == path;
}

// Both page tests run on every call. The row's Callers value picks which result counts.
bool allowed(Callers callers, const fw::CallerContext& caller) {
  const bool title_bar = is_page(caller, base::CHROME_LABEL, "/");
  const bool details = is_page(caller, base::DETAILS_LABEL, chrome_scheme::DETAILS_PATH);
  switch (callers) {
    case Callers::TitleBar:
      return title_bar;
    case Callers::Details:
      return details;
    case Callers::TitleBarOrDetails:
      return title_bar || details;
  }
  // Reached only by a value outside the enum, which is refused.
  return false;
}

// Each branch answers the call exactly once. Bodies of the first two kinds answer null whatever
// they did.
void run(const Command& command, fw::InvokeCall& call) {
  if (const auto* body = std::get_if<AppBody>(&command.body)) {
    (*body)(call.app());
    call.responder.resolve(fw::Json(nullptr));
  } else if (const auto* body = std::get_if<CallerBody>(&command.body)) {
    (*body)(call);
    call.responder.resolve(fw::Json(nullptr));
  } else if (const auto* body = std::get_if<StateBody>(&command.body)) {
    // The update state is looked up on each call. Without it the call is rejected through
    // fw::missing_state and the body never runs.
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
  // The comparison is exact: "Chrome_back" or "chrome_back " finds no row.
  const auto command = std::ranges::find(COMMANDS, name, &Command::name);
  if (command == COMMANDS.end()) return false;
  // A refused call is still answered and counted as handled, so it returns true and no other
  // handler sees it.
  if (!allowed(command->callers, call.caller)) {
    // The page URL goes to the log through fw::log::url. A caller with no committed document is
    // logged as "sans adresse".
    fw::log::warn(
        TARGET, "commande {} refusée: appelée par la vue {} ({})", name,
        fw::log::field(call.caller.webview_label),
        call.caller.page_url ? fw::log::url(call.caller.page_url->href()) : std::string("sans adresse"));
    // The rejection quotes the command name but says nothing about which page called.
    call.responder.reject("command " + call.command + " not allowed from this page");
    return true;
  }
  run(*command, call);
  return true;
}

}  // namespace kestrion::lib
