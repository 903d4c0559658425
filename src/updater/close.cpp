#include "updater/close.h"

#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "fw/support/log.h"
#include "fw/support/threads.h"
#include "fw/updater/install.h"
#include "updater/state.h"

namespace kestrion::updater {

namespace {
constexpr std::string_view TARGET = "kestrion_desktop_lib::updater";

void end_application(const ExitFunction& exit, const fw::AppHandle& app) {
  if (exit) {
    exit(app, INSTALL_EXIT_CODE);
  } else {
    app.exit(INSTALL_EXIT_CODE);
  }
}

void install_watchdog(const fw::AppHandle& app, std::chrono::steady_clock::duration delay,
                      const ExitFunction& exit) {
  std::this_thread::sleep_for(delay);
  fw::log::warn(TARGET, "installation trop longue, fermeture forcée");
  end_application(exit, app);
}

void install_and_exit(const fw::updater::Update& update, const std::vector<std::uint8_t>& bytes,
                      const fw::AppHandle& app, const InstallFunction& install, const ExitFunction& exit) {
  const fw::Status installed = install ? install(update, bytes) : fw::updater::install(update, bytes);
  if (installed) {
    fw::log::info(TARGET, "mise à jour posée, fermeture");
  } else {
    fw::log::warn(TARGET, "installation abandonnée: {}", installed.error().message);
  }
  end_application(exit, app);
}
}  // namespace

void intercept_close(const fw::AppHandle& app, fw::CloseRequest& request) {
  intercept_close(app, request, InstallHooks{});
}

void intercept_close(const fw::AppHandle& app, fw::CloseRequest& request, const InstallHooks& hooks) {
  auto state = app.state<UpdateState>();
  if (!state) return;
  // An installation under way: nothing more to start.
  if (state->install_started.load()) return;
  std::optional<PendingUpdate> taken;
  {
    auto pending = state->pending.lock();
    if (!pending->has_value() || !(*pending)->approved) return;
    taken = std::move(*pending);
    pending->reset();
  }
  state->install_started.store(true);

  // Without its watchdog the installer still ends the application when it is done.
  (void)fw::spawn_detached(
      [app, delay = hooks.watchdog_delay, exit = hooks.exit] { install_watchdog(app, delay, exit); }, 0,
      "update-watchdog");

  auto installer = fw::spawn_detached(
      [app, update = std::move(taken->update), bytes = std::move(taken->bytes), install = hooks.install,
       exit = hooks.exit] { install_and_exit(update, bytes, app, install, exit); },
      0, "update-install");
  if (!installer) {
    // Nothing will install or end the application: let this close go through.
    fw::log::warn(TARGET, "installation abandonnée: {}", installer.error().message);
    return;
  }
  request.prevent_close();
}

}  // namespace kestrion::updater
