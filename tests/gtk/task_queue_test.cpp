/*
 * Tests a queue whose tasks can be posted from any thread and run as the default GLib main context
 * is iterated. The tests cover posting order per thread, tasks posted from inside tasks, close()
 * dropping pending tasks, refuse() stopping any further runs, and a throwing task. In these tests
 * post reports false after close() or refuse().
 */
#include "task_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace fw::gtk {
namespace {

// Runs the default main context until `done` or a bounded number of iterations.
template <class Pred>
bool iterate_until(Pred done, int max_iterations = 100000) {
  // Each iteration is non-blocking (FALSE), so with nothing pending the loop just spins up to
  // max_iterations. done() is asked once more after the loop to give the result.
  for (int i = 0; i < max_iterations && !done(); ++i) g_main_context_iteration(nullptr, FALSE);
  return done();
}

TEST(TaskQueue, RunsTasksFromManyThreadsInPostingOrder) {
  TaskQueue queue;
  // 4 threads × 250 posts gives 1000 tasks. ran counts them atomically, and seen[t] only receives
  // thread t's tasks.
  constexpr int THREADS = 4, EACH = 250;
  std::vector<std::vector<int>> seen(THREADS);
  std::atomic<int> ran{0};
  std::vector<std::thread> posters;
  for (int t = 0; t < THREADS; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < EACH; ++i) {
        ASSERT_TRUE(queue.post([&, t, i] {
          seen[t].push_back(i);
          ++ran;
        }));
      }
    });
  }
  for (auto& p : posters) p.join();
  ASSERT_TRUE(iterate_until([&] { return ran.load() == THREADS * EACH; }));
  for (int t = 0; t < THREADS; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(EACH));
    // Only the order within one thread is checked, because tasks from different threads may
    // interleave.
    for (int i = 0; i < EACH; ++i) EXPECT_EQ(seen[t][i], i);
  }
}

TEST(TaskQueue, TasksPostedByTasksRunLater) {
  TaskQueue queue;
  std::vector<int> order;
  ASSERT_TRUE(queue.post([&] {
    order.push_back(1);
    // Posted while task 1 runs, this lands behind the already queued task 2, so the order is 1, 2,
    // 3.
    queue.post([&] { order.push_back(3); });
  }));
  ASSERT_TRUE(queue.post([&] { order.push_back(2); }));
  ASSERT_TRUE(iterate_until([&] { return order.size() == 3; }));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(TaskQueue, CloseDropsQueuedTasksAndRefusesNewOnes) {
  TaskQueue queue;
  // After reset(), the queued task's copy is the token's only owner, so watch expires exactly when
  // close() releases that task.
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> watch = token;
  bool ran = false;
  ASSERT_TRUE(queue.post([&ran, token] { ran = true; }));
  token.reset();
  queue.close();
  EXPECT_TRUE(watch.expired()) << "a dropped task is released";
  EXPECT_FALSE(queue.post([&ran] { ran = true; }));
  // 100 iterations give any surviving task the chance to run.
  iterate_until([] { return false; }, 100);
  EXPECT_FALSE(ran);
  EXPECT_TRUE(queue.closed());
}

TEST(TaskQueue, RefusedQueueRunsNothingMore) {
  TaskQueue queue;
  int ran = 0;
  ASSERT_TRUE(queue.post([&] {
    ++ran;
    // Refusing from inside a task must keep the task queued behind it from running, and must make
    // later posts fail.
    queue.refuse();
  }));
  ASSERT_TRUE(queue.post([&] { ++ran; }));
  iterate_until([&] { return ran > 0; });
  iterate_until([] { return false; }, 100);
  EXPECT_EQ(ran, 1);
  EXPECT_FALSE(queue.post([&] { ++ran; }));
}

TEST(TaskQueue, AThrowingTaskDoesNotStopTheOthers) {
  TaskQueue queue;
  int ran = 0;
  // The exception must not escape the iteration, or the later task would never be counted.
  ASSERT_TRUE(queue.post([] { throw std::runtime_error("boom"); }));
  ASSERT_TRUE(queue.post([&] { ++ran; }));
  ASSERT_TRUE(iterate_until([&] { return ran == 1; }));
}

}  // namespace
}  // namespace fw::gtk
