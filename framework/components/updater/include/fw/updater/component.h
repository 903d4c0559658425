// The updater component ("updater"): reads its settings (endpoints, public key) when it is
// registered and keeps them for UpdaterBuilder. Its page commands (check, download,
// download_and_install, install) are refused: updates are the application's own business.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string_view>

#include "fw/component.h"
#include "fw/updater/settings.h"

namespace fw::updater {

class UpdaterComponent final : public Component {
 public:
  std::string_view name() const override { return "updater"; }
  // No settings: the component runs without configuration (a builder then fails to build).
  // Malformed settings, such as a key that is no minisign public key, stop the build.
  Status initialize(const AppHandle& app, const Json* settings) override;
  bool handle_command(std::string_view command, InvokeCall& call) override;

  // An installation has begun: the application's end, by whatever road (the menu's Quit
  // included, which ends the event loop at once), waits for it in exiting() until
  // release_exit() or `deadline`, so that quitting does not cut it short.
  void hold_exit_until(std::chrono::steady_clock::time_point deadline);
  // The installation has ended. False when the application is already ending (exiting()
  // has run or is waiting): the caller must then not ask for an exit of its own.
  [[nodiscard]] bool release_exit();
  // True once exiting() has begun.
  [[nodiscard]] bool ending() const;
  void exiting(const AppHandle& app) override;

  // nullptr when the configuration had no updater entry.
  [[nodiscard]] const UpdaterSettings* settings() const noexcept { return settings_ ? &*settings_ : nullptr; }

 private:
  std::optional<UpdaterSettings> settings_;
  mutable std::mutex exit_mutex_;
  std::condition_variable exit_changed_;
  std::optional<std::chrono::steady_clock::time_point> held_until_;
  bool ending_ = false;
};

}  // namespace fw::updater
