/*
 * Starts POSIX threads with an optional stack size and name, either handed back as a
 * JoinableThread or run to completion before the call returns. A heap record carries the body and
 * name into the new thread. Its entry function takes ownership of that record, names the thread
 * and catches anything the body throws, then either stores the error for the waiting caller or
 * logs it. A JoinableThread detaches rather than joins when it is destroyed or overwritten, and
 * offers a join bounded by a deadline.
 */
#include "fw/support/threads.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <utility>

#include "fw/support/log.h"

namespace fw {
namespace {

constexpr std::string_view log_target = "fw::threads";

struct ThreadStart {
  std::function<void()> body;
  std::string name;
  // For run_joined_with_stack: where an exception from body is reported.
  Error* failure = nullptr;
};

void* thread_main(void* arg) noexcept {
  // This takes ownership of the record that create_thread released, so the record is freed when
  // the thread ends.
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
    // Rounds up to whole pages: with 4096-byte pages, a request of 100000 bytes that is above the
    // floor becomes 102400; a stack_bytes of 0 keeps the default size.
    size = (size + p - 1) / p * p;
  }
  return size;
}

// Creates the thread; on failure the start record is freed here.
int create_thread(pthread_t* thread, std::unique_ptr<ThreadStart> start, std::size_t stack_bytes) {
  pthread_attr_t attr;
  if (int rc = ::pthread_attr_init(&attr); rc != 0) return rc;
  int rc = 0;
  if (stack_bytes > 0) rc = ::pthread_attr_setstacksize(&attr, usable_stack_size(stack_bytes));
  if (rc == 0) {
    rc = ::pthread_create(thread, &attr, &thread_main, start.get());
    // On failure, start still owns the record and frees it on return.
    if (rc == 0) start.release();  // the thread owns it now
  }
  ::pthread_attr_destroy(&attr);
  return rc;
}

}  // namespace

JoinableThread::~JoinableThread() {
  // Destruction detaches, so a running thread keeps going and its resources are released when it
  // ends.
  detach();
}

JoinableThread::JoinableThread(JoinableThread&& other) noexcept
    : thread_(other.thread_), joinable_(std::exchange(other.joinable_, false)) {}

JoinableThread& JoinableThread::operator=(JoinableThread&& other) noexcept {
  if (this != &other) {
    detach();
    thread_ = other.thread_;
    joinable_ = std::exchange(other.joinable_, false);
  }
  return *this;
}

bool JoinableThread::join_until(std::chrono::steady_clock::time_point deadline) {
  if (!joinable_) return false;
  // pthread_timedjoin_np counts in CLOCK_REALTIME.
  const auto left = deadline - std::chrono::steady_clock::now();
  const auto until =
      std::chrono::system_clock::now() + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                             std::max(left, std::chrono::steady_clock::duration::zero()));
  const auto since_epoch = until.time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
  timespec at{};
  at.tv_sec = static_cast<time_t>(seconds.count());
  at.tv_nsec =
      static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds).count());
  // On timeout the thread stays joinable, so join_until can be called again.
  if (::pthread_timedjoin_np(thread_, nullptr, &at) != 0) return false;
  joinable_ = false;
  return true;
}

void JoinableThread::detach() noexcept {
  if (!std::exchange(joinable_, false)) return;
  ::pthread_detach(thread_);
}

Result<JoinableThread> spawn_joinable(std::function<void()> body, std::size_t stack_bytes,
                                      std::string_view name) {
  try {
    auto start = std::make_unique<ThreadStart>(ThreadStart{std::move(body), std::string(name)});
    JoinableThread thread;
    if (int rc = create_thread(&thread.thread_, std::move(start), stack_bytes); rc != 0)
      return error("unable to create thread: {}", std::strerror(rc));
    // joinable_ is set only after pthread_create has succeeded, so a failed start leaves an object
    // whose destructor does nothing.
    thread.joinable_ = true;
    return thread;
  } catch (const std::exception& e) {
    return error("unable to create thread: {}", e.what());
  }
}

Status run_joined_with_stack(std::size_t stack_bytes, std::function<void()> body,
                             std::string_view failure_message, std::string_view name) {
  try {
    Error failure;
    // failure lives in this frame. The thread writes it before ending, and pthread_join below
    // waits for that before failure is read or destroyed.
    auto start = std::make_unique<ThreadStart>(ThreadStart{std::move(body), std::string(name), &failure});
    pthread_t thread;
    if (create_thread(&thread, std::move(start), stack_bytes) != 0)
      return error_message(std::string(failure_message));
    ::pthread_join(thread, nullptr);
    // A caught exception always leaves a non-empty message, since both stored texts begin with
    // "thread failed".
    if (!failure.message.empty()) return std::unexpected(std::move(failure));
    return {};
  } catch (const std::exception& e) {
    return error("{}: {}", failure_message, e.what());
  }
}

}  // namespace fw
