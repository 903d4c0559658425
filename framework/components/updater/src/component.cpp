/*
 * Keeps the updater component's parsed settings, refuses the updater commands to pages, and lets
 * an installation in progress hold back the application's exit until a deadline. hold_exit_until
 * and release_exit bracket an installation, and exiting marks the component as ending and waits
 * until the hold is released or its deadline passes. All three share exit_mutex_, and release_exit
 * answers false once exiting has begun.
 */
#include "fw/updater/component.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "fw/invoke.h"
#include "fw/support/log.h"

namespace fw::updater {

Status UpdaterComponent::initialize(const AppHandle& app, const Json* settings) {
  (void)app;
  // Without settings this is a success and settings_ is not assigned.
  if (settings == nullptr) return {};
  auto parsed = parse_updater_settings(*settings);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  settings_ = std::move(*parsed);
  return {};
}

bool UpdaterComponent::handle_command(std::string_view command, InvokeCall& call) {
  // The access table grants none of these; a call that gets here anyway is refused.
  static constexpr std::array<std::string_view, 4> commands = {"check", "download", "download_and_install",
                                                               "install"};
  // A command outside the list answers false, so it stays unhandled here; a listed one is rejected
  // and counts as handled.
  if (std::find(commands.begin(), commands.end(), command) == commands.end()) return false;
  call.responder.reject(fmt::format("updater.{} is not available to pages", command));
  return true;
}

void UpdaterComponent::hold_exit_until(std::chrono::steady_clock::time_point deadline) {
  std::lock_guard lock(exit_mutex_);
  held_until_ = deadline;
}

bool UpdaterComponent::release_exit() {
  std::lock_guard lock(exit_mutex_);
  held_until_.reset();
  exit_changed_.notify_all();
  // False tells the installer that the application began ending while the exit was held.
  return !ending_;
}

bool UpdaterComponent::ending() const {
  std::lock_guard lock(exit_mutex_);
  return ending_;
}

void UpdaterComponent::exiting(const AppHandle& app) {
  (void)app;
  std::unique_lock lock(exit_mutex_);
  ending_ = true;
  // Past the deadline (the watchdog's own end) nothing is waited for, and nothing said.
  if (!held_until_ || *held_until_ <= std::chrono::steady_clock::now()) return;
  const auto deadline = *held_until_;
  log::info("fw::updater", "the application waits for the installation in progress");
  // The lock is released while waiting; the predicate ignores spurious wakeups and stops the wait
  // once release_exit has reset held_until_.
  exit_changed_.wait_until(lock, deadline, [this] { return !held_until_.has_value(); });
}

}  // namespace fw::updater
