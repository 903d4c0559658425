// The async runtime: a small worker pool with timers, for background tasks that must not
// run on the UI thread (update checks, code exchange, the single-instance listener).
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace fw {

class Runtime {
 public:
  explicit Runtime(unsigned workers = 2);
  ~Runtime();  // stops the workers; unfinished tasks are dropped
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Runs the task on a worker. Exceptions are caught and logged.
  void spawn(std::function<void()> task);
  // Runs the task on a worker once `delay` has passed.
  void spawn_after(std::chrono::steady_clock::duration delay, std::function<void()> task);
  void stop();

  // Turns true when stop() begins, before it waits for the running tasks: a long request
  // checks it so that quitting is not held up until its time-out.
  using StopFlag = std::shared_ptr<const std::atomic<bool>>;
  [[nodiscard]] StopFlag stop_flag() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace fw
