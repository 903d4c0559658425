/*
 * Tests for running a callable on a dedicated thread with a requested stack size: the returned
 * value, move-only results, exceptions turned into errors, failed thread creation, and joinable
 * threads with a bounded join. The worker measures its own stack through current_stack_size. Latch
 * hands that value back to the test thread with a ten-second wait, so a stuck body fails the test
 * instead of hanging it.
 */
#include "fw/support/threads.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace {

// Reads the calling thread's real stack size from its pthread attributes; answers 0 when they
// cannot be read, which makes the GE checks fail.
std::size_t current_stack_size() {
  pthread_attr_t attr;
  std::size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
  }
  return size;
}

TEST(RunOnThreadWithStack, ReturnsTheValueFromAThreadWithTheAskedStack) {
  auto result = fw::run_on_thread_with_stack<std::size_t>(
      fw::stack_8mib, [] { return current_stack_size(); }, "unable to create thread with 8MiB stack",
      "context builder");
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_GE(*result, fw::stack_8mib);
}

TEST(RunOnThreadWithStack, MoveOnlyResult) {
  auto result =
      fw::run_on_thread_with_stack<std::unique_ptr<int>>(0, [] { return std::make_unique<int>(7); });
  ASSERT_TRUE(result);
  EXPECT_EQ(**result, 7);
}

TEST(RunOnThreadWithStack, ExceptionBecomesAnError) {
  auto result = fw::run_on_thread_with_stack<int>(fw::stack_8mib,
                                                  []() -> int { throw std::runtime_error("bad context"); });
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().message.find("bad context"), std::string::npos);
}

TEST(RunOnThreadWithStack, ImpossibleStackGivesTheCallersMessage) {
  // Half of SIZE_MAX cannot be given as a stack, so thread creation fails and the caller's message
  // comes back word for word.
  auto result = fw::run_on_thread_with_stack<int>(
      std::numeric_limits<std::size_t>::max() / 2, [] { return 1; },
      "unable to create thread with 8MiB stack");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "unable to create thread with 8MiB stack");
}

struct Latch {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::size_t value = 0;
  void set(std::size_t v) {
    std::lock_guard lock(m);
    value = v;
    done = true;
    cv.notify_all();
  }
  bool wait() {
    std::unique_lock lock(m);
    // The predicate covers both spurious wakeups and a set that ran before wait was called.
    return cv.wait_for(lock, std::chrono::seconds(10), [this] { return done; });
  }
};

constexpr auto JOIN_BOUND = std::chrono::seconds(20);

TEST(SpawnJoinable, RunsTheBodyWithTheAskedStack) {
  // Shared ownership keeps the latch alive for the thread even if the test returns early on a
  // failed assertion.
  auto latch = std::make_shared<Latch>();
  auto thread = fw::spawn_joinable([latch] { latch->set(current_stack_size()); }, fw::stack_8mib, "worker");
  ASSERT_TRUE(thread) << thread.error().message;
  ASSERT_TRUE(latch->wait());
  EXPECT_GE(latch->value, fw::stack_8mib);
  EXPECT_TRUE(thread->join_until(std::chrono::steady_clock::now() + JOIN_BOUND));
  EXPECT_FALSE(thread->joinable());
}

TEST(SpawnJoinable, ExceptionStaysInsideTheThread) {
  auto latch = std::make_shared<Latch>();
  auto thread = fw::spawn_joinable([latch] {
    latch->set(1);
    throw std::runtime_error("ignored");
  });
  ASSERT_TRUE(thread);
  ASSERT_TRUE(latch->wait());
  EXPECT_TRUE(thread->join_until(std::chrono::steady_clock::now() + JOIN_BOUND));
}

// A thread still running at the deadline is not joined; it stays joinable until it is.
TEST(SpawnJoinable, JoinUntilGivesUpAtTheDeadline) {
  auto release = std::make_shared<Latch>();
  auto thread = fw::spawn_joinable([release] { release->wait(); });
  ASSERT_TRUE(thread);
  // The body blocks on release, so the 10 ms deadline passes with the thread still running.
  EXPECT_FALSE(thread->join_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(10)));
  EXPECT_TRUE(thread->joinable());
  release->set(1);
  EXPECT_TRUE(thread->join_until(std::chrono::steady_clock::now() + JOIN_BOUND));
}

}  // namespace
