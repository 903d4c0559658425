/*
 * Owns the shared application core and drives its start and end. run lets each component prepare,
 * then hands the backend a ready callback. That callback creates the configured windows, runs the
 * setup callback and reports Ready. Any failure on the way logs, prints to stderr and quits the
 * loop with status 1, which run returns. Destroying or move-assigning an App shuts down the core
 * it held.
 */
#include "fw/app.h"

#include <cstdio>
#include <utility>

#include "app_core.h"

namespace fw {

App::App(std::shared_ptr<detail::AppCore> core) : core_(std::move(core)) {}

App::~App() {
  if (core_) core_->shutdown();
}

App::App(App&& other) noexcept : core_(std::move(other.core_)) {}

App& App::operator=(App&& other) noexcept {
  if (this != &other) {
    // The application this App held ends before it takes the other's core; self-assignment is
    // skipped so a live core is not shut down.
    if (core_) core_->shutdown();
    core_ = std::move(other.core_);
  }
  return *this;
}

AppHandle App::handle() const {
  return AppHandle(core_);
}

namespace {

// A start that cannot complete ends the application with status 1.
void fail_start(detail::AppCore& core, const std::string& message) {
  log::error(detail::LOG_TARGET, "{}", message);
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  // exiting makes later exit requests do nothing, and start_failed makes run return 1 before any
  // exit hook or Exit event.
  core.exit_hooks_ran.store(true);  // nothing was started that needs them
  core.exiting.store(true);
  core.start_failed.store(true);
  core.backend->quit(1);
}

// The configuration's windows marked for creation at start, each with its web view.
Status start_windows(detail::AppCore& core) {
  for (const auto& entry : core.context.config.windows) {
    if (!entry.create) continue;
    auto window = core.create_window(entry);
    if (!window) return error("window {}: {}", entry.label, window.error().message);
    auto view = window->add_child(WebViewBuilder::from_config(entry), LogicalPosition{0, 0},
                                  LogicalSize{entry.width, entry.height});
    if (!view) return error("web view {}: {}", entry.label, view.error().message);
  }
  return {};
}

// The loop is up: configured windows, the setup step, then Ready.
void on_ready(App& self, detail::AppCore& core, const AppHandle& app) {
  if (auto st = start_windows(core); !st) {
    fail_start(core, "Failed to create the configured windows: " + st.error().message);
    return;
  }
  if (core.setup) {
    // The preset error remains when setup does not return normally, so an exception it throws
    // still fails the start.
    Status st = error("setup threw an exception");
    auto setup = core.setup;
    detail::guarded("setup", [&] { st = setup(self); });
    if (!st) {
      fail_start(core, "Failed to setup app: " + st.error().message);
      return;
    }
  }
  auto on_run = core.run_event;
  if (on_run) detail::guarded("run event Ready", [&] { on_run(app, RunEvent::Ready); });
}

}  // namespace

int App::run(std::function<void(const AppHandle&, RunEvent)> on_event) {
  if (!core_) return 1;
  core_->run_event = std::move(on_event);
  AppHandle app(core_);
  for (Component* c : core_->component_list())
    detail::guarded("component before_run", [&] { c->before_run(app); });

  // on_ready runs inside the loop; any exception from window creation, setup or Ready becomes a
  // failed start.
  const int code = core_->backend->run([this, app] {
    try {
      on_ready(*this, *core_, app);
    } catch (const std::exception& e) {
      fail_start(*core_, std::string("Failed to start: ") + e.what());
    } catch (...) {
      fail_start(*core_, "Failed to start: unknown exception");
    }
  });

  if (core_->start_failed.load()) return 1;
  // When the backend's loop stays open after run returns, the exit hooks and the Exit event are
  // not run here.
  if (core_->backend->loop_open_after_run()) return code;
  core_->run_exit_hooks();
  auto on_run = core_->run_event;
  if (on_run) detail::guarded("run event Exit", [&] { on_run(app, RunEvent::Exit); });
  return code;
}

}  // namespace fw
