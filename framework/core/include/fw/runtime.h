// The async runtime: a small pool of workers with timers, for short tasks that must not run
// on the UI thread (the single-instance callback, the install watchdog, timers' tasks); a pool
// of threads for blocking work (update checks and downloads, the code exchange, file clean-up),
// so that a request that waits never holds up the workers; and the long-lived loops that each
// keep a thread of their own (probe, watcher, installer). Everything it runs ends when it
// stops: timers are cancelled, loops are asked to stop and waited for.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "fw/support/result.h"

namespace fw {

// A timer started by Runtime::start_timer. Cancelling it, or letting the handle go, keeps
// its task from running unless it has begun already; neither waits for a running task.
class Timer {
 public:
  Timer() = default;
  ~Timer();
  Timer(Timer&& other) noexcept;
  Timer& operator=(Timer&& other) noexcept;  // cancels the timer this handle held
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  void cancel() noexcept;

  struct Shared;  // the handle's side of the timer, shared with its waiting task

 private:
  friend class Runtime;
  explicit Timer(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<Shared> shared_;
};

// Sleeps for `pause` unless `stop` is asked first, and answers whether the loop may go on
// (false once stop has been asked). The sleep of a loop body, so that stopping wakes it.
bool sleep_for(const std::stop_token& stop, std::chrono::steady_clock::duration pause);

// A descriptor that turns readable when `stop` is asked, for a loop that waits in poll()
// on descriptors of its own. Invalid (-1) when the system gives no descriptor.
class StopWake {
 public:
  explicit StopWake(const std::stop_token& stop);
  ~StopWake();
  StopWake(const StopWake&) = delete;
  StopWake& operator=(const StopWake&) = delete;
  [[nodiscard]] int fd() const noexcept { return fd_; }

 private:
  int fd_ = -1;
  std::optional<std::stop_callback<std::function<void()>>> on_stop_;
};

struct LoopOptions {
  std::string name;             // shows in debuggers; empty: unnamed
  std::size_t stack_bytes = 0;  // 0: the platform's default stack
  // How long stop() waits for this loop; unset: the wait that stop() is given. A loop whose
  // end the application has waited for already (up to a deadline of its own) sets zero.
  std::optional<std::chrono::milliseconds> stop_wait;
};

class Runtime {
 public:
  // How long stop() waits for the loops, once asked to stop, before it leaves them.
  static constexpr std::chrono::milliseconds LOOP_STOP_WAIT{2000};

  explicit Runtime(unsigned workers = 2);
  ~Runtime();  // stops the workers; unfinished tasks are dropped
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Blocking threads made at most; further blocking tasks wait for one of them.
  static constexpr std::size_t MAX_BLOCKING_THREADS = 16;

  // Runs the task on a worker. Exceptions are caught and logged. A task that may wait for
  // the network or the disk goes to spawn_blocking instead.
  void spawn(std::function<void()> task);
  // Runs the task on a thread of the blocking pool (an idle one, or a new one). Exceptions
  // are caught and logged. stop() waits for the running ones, which watch stop_flag(), and
  // drops those that have not begun.
  void spawn_blocking(std::function<void()> task);
  // Runs the task on a worker once `delay` has passed; stop() drops it if it has not run.
  void spawn_after(std::chrono::steady_clock::duration delay, std::function<void()> task);
  // The same, with a handle that cancels it. Once stopped, the timer never fires.
  [[nodiscard]] Timer start_timer(std::chrono::steady_clock::duration delay, std::function<void()> task);
  // Runs `body` on a thread of its own until it returns. The body watches its stop token
  // and sleeps with fw::sleep_for (or polls a StopWake), so that stop() ends it at once.
  // Exceptions are caught and logged. Fails when the thread cannot be made, or once stopped.
  Status run_loop(std::function<void(std::stop_token)> body, LoopOptions options = {});

  // Cancels the timers, asks every loop to stop, waits for the running tasks, then waits for
  // the loops up to `loop_wait`. Answers false when a loop had not ended by then: it is left
  // running (and logged), so the caller must not tear down what it may still use. Later
  // calls answer what the first one found.
  bool stop(std::chrono::milliseconds loop_wait = LOOP_STOP_WAIT);

  // Turns true when stop() begins, before it waits for the running tasks: a long request
  // checks it so that quitting is not held up until its time-out.
  using StopFlag = std::shared_ptr<const std::atomic<bool>>;
  [[nodiscard]] StopFlag stop_flag() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace fw
