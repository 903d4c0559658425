#include "fw/runtime.h"

#include <asio.hpp>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "fw/support/log.h"

namespace fw {
namespace {

constexpr std::string_view TARGET = "fw::runtime";

void run_task(const std::function<void()>& task) noexcept {
  try {
    task();
  } catch (const std::exception& e) {
    log::error(TARGET, "background task failed: {}", e.what());
  } catch (...) {
    log::error(TARGET, "background task failed with an unknown exception");
  }
}

// Shared with the workers, so that a worker that stops the runtime from inside one of its
// tasks keeps the context alive until it has returned from it.
struct State {
  std::mutex mutex;
  std::unique_ptr<asio::io_context> context = std::make_unique<asio::io_context>();
  std::vector<std::thread> workers;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard;
  bool started = false;
  bool stopped = false;
  std::shared_ptr<std::atomic<bool>> stopping = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace

struct Runtime::Impl {
  unsigned count = 1;
  std::shared_ptr<State> state = std::make_shared<State>();

  // Workers start with the first task: an application that never spawns has no threads.
  // Called with the state's mutex held.
  void start_locked() {
    if (state->started) return;
    state->started = true;
    state->guard.emplace(asio::make_work_guard(*state->context));
    for (unsigned i = 0; i < count; ++i) {
      state->workers.emplace_back([s = state, ctx = state->context.get()] {
        try {
          ctx->run();
        } catch (...) {
          log::error(TARGET, "runtime worker ended by an exception");
        }
        (void)s;
      });
    }
  }
};

Runtime::Runtime(unsigned workers) : impl_(std::make_unique<Impl>()) {
  impl_->count = workers == 0 ? 1 : workers;
}

Runtime::~Runtime() {
  stop();
}

void Runtime::spawn(std::function<void()> task) {
  if (!task) return;
  std::lock_guard lock(impl_->state->mutex);
  if (impl_->state->stopped) return;
  impl_->start_locked();
  asio::post(*impl_->state->context, [task = std::move(task)] { run_task(task); });
}

void Runtime::spawn_after(std::chrono::steady_clock::duration delay, std::function<void()> task) {
  if (!task) return;
  std::lock_guard lock(impl_->state->mutex);
  if (impl_->state->stopped) return;
  impl_->start_locked();
  auto timer = std::make_shared<asio::steady_timer>(*impl_->state->context, delay);
  timer->async_wait([timer, task = std::move(task)](const asio::error_code& ec) {
    if (!ec) run_task(task);
  });
}

Runtime::StopFlag Runtime::stop_flag() const {
  return impl_->state->stopping;
}

void Runtime::stop() {
  auto& state = *impl_->state;
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(state.mutex);
    if (state.stopped) return;
    state.stopped = true;
    state.stopping->store(true);
    state.guard.reset();
    state.context->stop();
    workers.swap(state.workers);
  }
  bool from_worker = false;
  for (auto& w : workers) {
    if (w.get_id() == std::this_thread::get_id()) {
      from_worker = true;
      w.detach();  // it returns to a stopped context once the current task ends
    } else if (w.joinable()) {
      w.join();
    }
  }
  if (from_worker) return;  // the context goes with the last worker
  // Releasing the context releases the tasks that never ran (and what they hold).
  std::unique_ptr<asio::io_context> context;
  {
    std::lock_guard lock(state.mutex);
    context.swap(state.context);
  }
  context.reset();
}

}  // namespace fw
