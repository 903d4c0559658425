/*
 * Update commands for the title bar and details pages. Each one first checks the calling web
 * view's label and does nothing on refusal, or answers Idle or nullopt. They share UpdateState:
 * pending is read and changed under its lock, and the flags are atomics. update_install_now
 * approves, sets install_now, closes the details window and then asks the main window to close, so
 * the close interception performs the installation.
 */
#include "updater/commands.h"

#include <algorithm>

#include "base/labels.h"
#include "fw/app.h"
#include "fw/support/log.h"
#include "updater/details_window.h"

namespace kestrion::updater {

namespace {
constexpr std::string_view TARGET = "kestrion_desktop_lib::updater";

bool is_details_window(const fw::WebView& caller) {
  return caller.label() == base::DETAILS_LABEL;
}
}  // namespace

bool caller_allowed(std::string_view label, std::span<const std::string_view> allowed) {
  // Only exact matches count; an empty list refuses every label.
  if (std::ranges::find(allowed, label) != allowed.end()) return true;
  fw::log::warn(TARGET, "commande de mise à jour refusée depuis « {} »", label);
  return false;
}

void approve_pending(UpdateState& state) {
  auto pending = state.pending.lock();
  if (pending->has_value()) (*pending)->approved = true;
}

void close_details_window(const fw::AppHandle& app) {
  if (auto details = app.get_window(base::DETAILS_LABEL)) (void)details->close();
}

Stage update_stage(const fw::WebView& caller, UpdateState& state) {
  // A refused caller is told Idle rather than the real stage.
  return caller_allowed(caller.label(), TITLE_BAR_ONLY) ? current_stage(state) : Stage::Idle;
}

void update_approve(const fw::WebView& caller, UpdateState& state) {
  if (caller_allowed(caller.label(), TITLE_BAR_ONLY)) approve_pending(state);
}

void update_postpone(const fw::WebView& caller, UpdateState& state) {
  if (!caller_allowed(caller.label(), TITLE_BAR_ONLY)) return;
  // The flags first: a reader never sees the stage Ready of an update being destroyed.
  state.postponed.store(true);
  state.download_ready.store(false);
  state.pending.lock()->reset();
}

std::optional<std::string> update_version(const fw::WebView& caller, UpdateState& state) {
  if (!caller_allowed(caller.label(), TITLE_BAR_AND_DETAILS)) return std::nullopt;
  auto pending = state.pending.lock();
  // The version is copied out under the lock; with nothing staged, the answer is nullopt.
  if (!pending->has_value()) return std::nullopt;
  return (*pending)->update.version;
}

void update_unapprove(const fw::WebView& caller, UpdateState& state) {
  if (!caller_allowed(caller.label(), TITLE_BAR_AND_DETAILS)) return;
  {
    auto pending = state.pending.lock();
    // The approval is withdrawn, but the update stays staged.
    if (pending->has_value()) (*pending)->approved = false;
  }
  // The details window is closed whichever allowed page made the call.
  close_details_window(caller.app());
}

void update_open_details(const fw::WebView& caller, const fw::AppHandle& app) {
  if (!caller_allowed(caller.label(), TITLE_BAR_ONLY)) return;
  // The window is made on the main thread; a runtime task only posts the request there.
  app.runtime().spawn([app] { post_open_window(app, details_window_request()); });
}

void update_install_now(const fw::WebView& caller, const fw::AppHandle& app, UpdateState& state) {
  // Other callers are ignored without the warning that caller_allowed would log.
  if (!is_details_window(caller)) return;
  approve_pending(state);
  // With nothing staged, the flag is set but the close interception finds no update and lets the
  // window close.
  state.install_now.store(true);
  close_details_window(app);
  // A close request: the window's close interception takes the approved update.
  if (auto main = app.get_window(base::MAIN_LABEL)) (void)main->close();
}

void update_close_details(const fw::WebView& caller) {
  if (is_details_window(caller)) close_details_window(caller.app());
}

}  // namespace kestrion::updater
