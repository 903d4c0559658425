#include "fw/runtime.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <asio.hpp>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "fw/support/log.h"
#include "fw/support/threads.h"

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

struct Loop {
  std::string name;
  std::optional<std::chrono::milliseconds> stop_wait;
  std::stop_source stop;
  JoinableThread thread;
};

// Threads for blocking work (network, disk), made when a task finds none idle, so that a
// task that waits never holds up the workers and their timers.
struct BlockingPool {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> queue;
  std::vector<std::thread> threads;
  std::size_t idle = 0;
  bool stopped = false;
};

void run_blocking_thread(const std::shared_ptr<BlockingPool>& pool) {
  std::unique_lock lock(pool->mutex);
  for (;;) {
    pool->wake.wait(lock, [&] { return pool->stopped || !pool->queue.empty(); });
    if (pool->stopped) return;
    auto task = std::move(pool->queue.front());
    pool->queue.pop_front();
    --pool->idle;
    lock.unlock();
    run_task(task);
    task = {};  // what it holds goes before the thread counts as idle
    lock.lock();
    ++pool->idle;
  }
}

// Shared with the workers, so that a worker that stops the runtime from inside one of its
// tasks keeps the context alive until it has returned from it.
struct State {
  std::mutex mutex;
  std::unique_ptr<asio::io_context> context = std::make_unique<asio::io_context>();
  std::vector<std::thread> workers;
  std::vector<std::shared_ptr<Loop>> loops;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard;
  bool started = false;
  bool stopped = false;
  bool all_loops_ended = true;
  std::shared_ptr<std::atomic<bool>> stopping = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<BlockingPool> blocking = std::make_shared<BlockingPool>();
};

}  // namespace

struct Timer::Shared {
  std::atomic<bool> cancelled{false};
  std::weak_ptr<State> runtime;
  std::weak_ptr<asio::steady_timer> timer;
};

Timer::~Timer() {
  cancel();
}

Timer::Timer(Timer&& other) noexcept : shared_(std::move(other.shared_)) {}

Timer& Timer::operator=(Timer&& other) noexcept {
  if (this != &other) {
    cancel();
    shared_ = std::move(other.shared_);
  }
  return *this;
}

void Timer::cancel() noexcept {
  if (!shared_) return;
  shared_->cancelled.store(true);
  if (auto runtime = shared_->runtime.lock()) {
    // Under the runtime's mutex the context is alive: the waiting task is woken (and
    // releases what it holds) now rather than at its deadline.
    std::lock_guard lock(runtime->mutex);
    if (!runtime->stopped) {
      if (auto timer = shared_->timer.lock()) {
        try {
          asio::post(timer->get_executor(), [timer] { timer->cancel(); });
        } catch (...) {
          // The flag alone keeps the task from running.
        }
      }
    }
  }
  shared_.reset();
}

bool sleep_for(const std::stop_token& stop, std::chrono::steady_clock::duration pause) {
  if (stop.stop_requested()) return false;
  std::mutex mutex;
  std::condition_variable_any woken;
  std::unique_lock lock(mutex);
  woken.wait_for(lock, stop, pause, [] { return false; });
  return !stop.stop_requested();
}

StopWake::StopWake(const std::stop_token& stop) : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  on_stop_.emplace(stop, [this] {
    const std::uint64_t one = 1;
    if (fd_ >= 0) (void)!::write(fd_, &one, sizeof one);
  });
}

StopWake::~StopWake() {
  on_stop_.reset();  // waits for a callback running on another thread
  if (fd_ >= 0) ::close(fd_);
}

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

void Runtime::spawn_blocking(std::function<void()> task) {
  if (!task) return;
  {
    std::lock_guard lock(impl_->state->mutex);
    if (impl_->state->stopped) return;
  }
  auto& pool = impl_->state->blocking;
  std::lock_guard lock(pool->mutex);
  if (pool->stopped) return;
  pool->queue.push_back(std::move(task));
  if (pool->idle < pool->queue.size() && pool->threads.size() < MAX_BLOCKING_THREADS) {
    try {
      pool->threads.emplace_back([pool] { run_blocking_thread(pool); });
      ++pool->idle;
    } catch (const std::system_error& e) {
      // The task waits for a thread that is there already, if any.
      log::error(TARGET, "no thread for a blocking task: {}", e.what());
    }
  }
  pool->wake.notify_one();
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

Timer Runtime::start_timer(std::chrono::steady_clock::duration delay, std::function<void()> task) {
  auto shared = std::make_shared<Timer::Shared>();
  shared->runtime = impl_->state;
  if (!task) return Timer(std::move(shared));
  std::lock_guard lock(impl_->state->mutex);
  if (impl_->state->stopped) return Timer(std::move(shared));
  impl_->start_locked();
  // On a strand of its own, so that a cancel posted from another thread never meets the
  // timer's own completion on a second worker.
  auto timer = std::make_shared<asio::steady_timer>(asio::make_strand(*impl_->state->context), delay);
  shared->timer = timer;
  timer->async_wait([timer, shared, task = std::move(task)](const asio::error_code& ec) {
    if (!ec && !shared->cancelled.load()) run_task(task);
  });
  return Timer(std::move(shared));
}

Status Runtime::run_loop(std::function<void(std::stop_token)> body, LoopOptions options) {
  if (!body) return error("a loop needs a body");
  auto& state = *impl_->state;
  auto loop = std::make_shared<Loop>();
  loop->name = options.name.empty() ? std::string("unnamed") : options.name;
  loop->stop_wait = options.stop_wait;
  std::lock_guard lock(state.mutex);
  if (state.stopped) return error("the runtime has stopped");
  auto thread = spawn_joinable(
      [body = std::move(body), stop = loop->stop.get_token()]() mutable {
        body(stop);
        body = {};  // what the body holds goes before the thread counts as ended
      },
      options.stack_bytes, options.name);
  if (!thread) return std::unexpected(std::move(thread.error()));
  loop->thread = std::move(*thread);
  state.loops.push_back(std::move(loop));
  return {};
}

Runtime::StopFlag Runtime::stop_flag() const {
  return impl_->state->stopping;
}

bool Runtime::stop(std::chrono::milliseconds loop_wait) {
  auto& state = *impl_->state;
  std::vector<std::thread> workers;
  std::vector<std::shared_ptr<Loop>> loops;
  {
    std::lock_guard lock(state.mutex);
    if (state.stopped) return state.all_loops_ended;
    state.stopped = true;
    state.stopping->store(true);
    state.guard.reset();
    state.context->stop();
    workers.swap(state.workers);
    loops.swap(state.loops);
  }
  // Outside the mutex: the stop callbacks wake sleeps and polls of the loops.
  for (auto& loop : loops) loop->stop.request_stop();

  bool from_worker = false;
  for (auto& w : workers) {
    if (w.get_id() == std::this_thread::get_id()) {
      from_worker = true;
      w.detach();  // it returns to a stopped context once the current task ends
    } else if (w.joinable()) {
      w.join();
    }
  }

  // The blocking tasks that run are waited for (they watch the stop flag); the queued ones
  // are dropped.
  std::vector<std::thread> blocking_threads;
  std::deque<std::function<void()>> never_ran;
  {
    auto& pool = *state.blocking;
    std::lock_guard lock(pool.mutex);
    pool.stopped = true;
    never_ran.swap(pool.queue);
    blocking_threads.swap(pool.threads);
    pool.wake.notify_all();
  }
  never_ran.clear();
  for (auto& t : blocking_threads) {
    if (t.get_id() == std::this_thread::get_id()) {
      t.detach();
    } else {
      t.join();
    }
  }

  bool all_ended = true;
  const auto stop_began = std::chrono::steady_clock::now();
  for (auto& loop : loops) {
    const auto wait = loop->stop_wait.value_or(loop_wait);
    if (loop->thread.join_until(stop_began + wait)) continue;
    // Stuck in a call that does not watch the token, or stopping from inside itself.
    all_ended = false;
    log::warn(TARGET, "background loop {} did not end within {} ms of the stop; left running", loop->name,
              wait.count());
    loop->thread.detach();
  }
  {
    std::lock_guard lock(state.mutex);
    state.all_loops_ended = all_ended;
  }

  if (from_worker) return all_ended;  // the context goes with the last worker
  // Releasing the context releases the tasks that never ran (and what they hold).
  std::unique_ptr<asio::io_context> context;
  {
    std::lock_guard lock(state.mutex);
    context.swap(state.context);
  }
  context.reset();
  return all_ended;
}

}  // namespace fw
