#include "updater/close.h"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "base/labels.h"
#include "build_settings.h"
#include "fw/runtime.h"
#include "fw/support/log.h"
#include "fw/updater/component.h"
#include "fw/updater/install.h"
#include "updater/install_pause.h"
#include "updater/state.h"

namespace kestrion::updater {

namespace {
constexpr std::string_view TARGET = "kestrion_desktop_lib::updater";

// Ends the application, unless it is ending already (the menu's Quit, or the other thread):
// an exit asked for then could no longer reach the event loop and would end the process
// from this thread while the main thread still runs.
// Looked up at each use: the framework releases its components when the application goes,
// while these threads may still hold a handle.
fw::updater::UpdaterComponent* updater_component(const fw::AppHandle& app) {
  return app.component<fw::updater::UpdaterComponent>();
}

void end_application(const ExitFunction& exit, const fw::AppHandle& app) {
  if (auto* component = updater_component(app); component != nullptr && component->ending()) return;
  if (exit) {
    exit(app, INSTALL_EXIT_CODE);
  } else {
    app.exit(INSTALL_EXIT_CODE);
  }
}

// Runs when the watchdog's time has passed; a quit before then cancels it with the runtime.
void install_watchdog(const fw::AppHandle& app, const ExitFunction& exit) {
  fw::log::warn(TARGET, "installation trop longue, fermeture forcée");
  end_application(exit, app);
}

// Demo/test builds only: holds the installer back so that the end-to-end tests can act while
// an installation runs.
void test_install_delay() {
  if constexpr (settings::DEMO) {
    if (const char* ms = std::getenv("KESTRION_TEST_INSTALL_DELAY_MS")) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::strtol(ms, nullptr, 10)));
    }
  }
}

void install_and_exit(const fw::updater::Update& update, const fw::updater::StagedArchive& archive,
                      const fw::AppHandle& app, const InstallFunction& install, const ExitFunction& exit) {
  test_install_delay();
  const fw::Status installed =
      install ? install(update, archive)
              : fw::updater::install(update, archive, install_options_from_environment());
  if (installed) {
    fw::log::info(TARGET, "mise à jour posée, fermeture");
  } else {
    fw::log::warn(TARGET, "installation abandonnée: {}", installed.error().message);
  }
  auto* component = updater_component(app);
  if (component != nullptr && !component->release_exit()) return;  // the application is ending already
  end_application(exit, app);
}

void show_installing(const fw::AppHandle& app) {
  if (auto main = app.get_window(base::MAIN_LABEL)) (void)main->set_title(std::string(INSTALLING_TITLE));
}
}  // namespace

void intercept_close(const fw::AppHandle& app, fw::CloseRequest& request) {
  intercept_close(app, request, InstallHooks{});
}

void intercept_close(const fw::AppHandle& app, fw::CloseRequest& request, const InstallHooks& hooks) {
  auto state = app.state<UpdateState>();
  if (!state) return;
  // An installation under way: nothing more starts, and the window stays until the
  // installer or the watchdog ends the application.
  if (state->install_started.load()) {
    request.prevent_close();
    return;
  }
  std::optional<PendingUpdate> taken;
  {
    auto pending = state->pending.lock();
    // "Install now" from the details window counts as an approval of what is staged.
    if (!pending->has_value() || !((*pending)->approved || state->install_now.load())) return;
    taken = std::move(*pending);
    pending->reset();
  }
  state->install_started.store(true);
  show_installing(app);

  // The application's end waits for the installation until the watchdog's time.
  auto* component = updater_component(app);
  if (component != nullptr)
    component->hold_exit_until(std::chrono::steady_clock::now() + hooks.watchdog_delay);

  app.runtime().spawn_after(hooks.watchdog_delay, [app, exit = hooks.exit] { install_watchdog(app, exit); });

  // A thread of its own, not a worker: the watchdog must find a worker free while the
  // installation blocks. The installation does not watch the stop token: once begun it
  // runs to its end, and the application's end waits for it (see hold_exit_until).
  auto installer = app.runtime().run_loop(
      [app, update = std::move(taken->update),
       archive = std::make_shared<fw::updater::StagedArchive>(std::move(taken->archive)),
       install = hooks.install,
       exit = hooks.exit](std::stop_token) { install_and_exit(update, *archive, app, install, exit); },
      // The application's end has waited for it up to the watchdog's time already: stopping
      // the runtime adds no wait of its own, so that the program ends at that time.
      fw::LoopOptions{.name = "update-install", .stack_bytes = 0, .stop_wait = std::chrono::milliseconds(0)});
  if (!installer) {
    // Nothing will install or end the application: let this close go through.
    fw::log::warn(TARGET, "installation abandonnée: {}", installer.error().message);
    if (component != nullptr) (void)component->release_exit();
    return;
  }
  request.prevent_close();
}

}  // namespace kestrion::updater
