#include "fw/support/threads.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include "fw/support/log.h"

namespace fw {
namespace {

constexpr std::string_view log_target = "fw::threads";

struct ThreadStart {
  std::function<void()> body;
  std::string name;
  // Only for joined threads: where an exception from body is reported.
  Error* failure = nullptr;
};

void* thread_main(void* arg) noexcept {
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(arg));
  if (!start->name.empty()) {
    // The kernel keeps 15 characters of a thread name.
    ::pthread_setname_np(::pthread_self(), start->name.substr(0, 15).c_str());
  }
  try {
    start->body();
  } catch (const std::exception& e) {
    if (start->failure)
      start->failure->message = fmt::format("thread failed: {}", e.what());
    else
      log::error(log_target, "thread {} ended by an exception: {}", start->name, e.what());
  } catch (...) {
    if (start->failure)
      start->failure->message = "thread failed: unknown exception";
    else
      log::error(log_target, "thread {} ended by an unknown exception", start->name);
  }
  return nullptr;
}

// PTHREAD_STACK_MIN is the floor, and stacks come in whole pages.
std::size_t usable_stack_size(std::size_t requested) {
  std::size_t size = std::max<std::size_t>(requested, PTHREAD_STACK_MIN);
  const long page = ::sysconf(_SC_PAGESIZE);
  if (page > 0) {
    const auto p = static_cast<std::size_t>(page);
    size = (size + p - 1) / p * p;
  }
  return size;
}

// Creates the thread; on failure the start record is freed here.
int create_thread(pthread_t* thread, std::unique_ptr<ThreadStart> start, std::size_t stack_bytes,
                  bool detached) {
  pthread_attr_t attr;
  if (int rc = ::pthread_attr_init(&attr); rc != 0) return rc;
  int rc = 0;
  if (stack_bytes > 0) rc = ::pthread_attr_setstacksize(&attr, usable_stack_size(stack_bytes));
  if (rc == 0 && detached) rc = ::pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (rc == 0) {
    rc = ::pthread_create(thread, &attr, &thread_main, start.get());
    if (rc == 0) start.release();  // the thread owns it now
  }
  ::pthread_attr_destroy(&attr);
  return rc;
}

}  // namespace

Status spawn_detached(std::function<void()> body, std::size_t stack_bytes, std::string_view name) {
  try {
    auto start = std::make_unique<ThreadStart>(ThreadStart{std::move(body), std::string(name)});
    pthread_t thread;
    if (int rc = create_thread(&thread, std::move(start), stack_bytes, true); rc != 0)
      return error("unable to create thread: {}", std::strerror(rc));
    return {};
  } catch (const std::exception& e) {
    return error("unable to create thread: {}", e.what());
  }
}

Status run_joined_with_stack(std::size_t stack_bytes, std::function<void()> body,
                             std::string_view failure_message, std::string_view name) {
  try {
    Error failure;
    auto start = std::make_unique<ThreadStart>(ThreadStart{std::move(body), std::string(name), &failure});
    pthread_t thread;
    if (create_thread(&thread, std::move(start), stack_bytes, false) != 0)
      return error_message(std::string(failure_message));
    ::pthread_join(thread, nullptr);
    if (!failure.message.empty()) return std::unexpected(std::move(failure));
    return {};
  } catch (const std::exception& e) {
    return error("{}: {}", failure_message, e.what());
  }
}

}  // namespace fw
