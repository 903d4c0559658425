#pragma once

#include <pthread.h>

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "fw/support/result.h"

namespace fw {

inline constexpr std::size_t stack_8mib = std::size_t{8} * 1024 * 1024;

// A thread that its owner waits for. join_until gives up at the deadline; a thread
// never joined is detached when the handle goes.
class JoinableThread {
 public:
  JoinableThread() = default;
  ~JoinableThread();
  JoinableThread(JoinableThread&& other) noexcept;
  JoinableThread& operator=(JoinableThread&& other) noexcept;
  JoinableThread(const JoinableThread&) = delete;
  JoinableThread& operator=(const JoinableThread&) = delete;

  [[nodiscard]] bool joinable() const noexcept { return joinable_; }
  // true once the thread has ended and been joined.
  bool join_until(std::chrono::steady_clock::time_point deadline);
  void detach() noexcept;

 private:
  friend Result<JoinableThread> spawn_joinable(std::function<void()>, std::size_t, std::string_view);
  pthread_t thread_{};
  bool joinable_ = false;
};

// Starts a thread running body, that the caller joins. stack_bytes 0 keeps the platform
// default. An exception escaping body is logged, never propagated. The name (at most 15
// characters are kept) shows in debuggers and /proc.
[[nodiscard]] Result<JoinableThread> spawn_joinable(std::function<void()> body, std::size_t stack_bytes = 0,
                                                    std::string_view name = {});

// Runs body on a new thread with the given stack and waits for it. Fails with
// failure_message when the thread cannot be created; an exception from body
// becomes an error too.
[[nodiscard]] Status run_joined_with_stack(std::size_t stack_bytes, std::function<void()> body,
                                           std::string_view failure_message, std::string_view name = {});

template <class T>
[[nodiscard]] Result<T> run_on_thread_with_stack(std::size_t stack_bytes, std::function<T()> body,
                                                 std::string_view failure_message = "unable to create thread",
                                                 std::string_view name = {}) {
  if constexpr (std::is_void_v<T>) {
    return run_joined_with_stack(stack_bytes, std::move(body), failure_message, name);
  } else {
    std::optional<T> value;
    auto status = run_joined_with_stack(
        stack_bytes, [&value, &body] { value.emplace(body()); }, failure_message, name);
    if (!status) return std::unexpected(std::move(status.error()));
    return std::move(*value);
  }
}

}  // namespace fw
