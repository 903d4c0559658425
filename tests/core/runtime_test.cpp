#include "fw/runtime.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

namespace fw {
namespace {

using testing::LogCapture;
using testing::ready_within;

TEST(Runtime, RunsTasksOffTheCallingThread) {
  Runtime rt;
  std::promise<std::thread::id> ran;
  auto id = ran.get_future();
  rt.spawn([&] { ran.set_value(std::this_thread::get_id()); });
  ASSERT_TRUE(ready_within(id));
  EXPECT_NE(id.get(), std::this_thread::get_id());
}

TEST(Runtime, AThrowingTaskIsLoggedAndOthersStillRun) {
  LogCapture logs;
  Runtime rt(1);
  std::promise<void> after;
  auto done = after.get_future();
  rt.spawn([] { throw std::runtime_error("update check failed"); });
  rt.spawn([&] { after.set_value(); });
  ASSERT_TRUE(ready_within(done));
  rt.stop();
  EXPECT_TRUE(logs.contains(log::Level::Error, "fw::runtime", "update check failed"));
}

TEST(Runtime, DelayedTaskRunsAndStopDropsWhatIsPending) {
  Runtime rt;
  std::promise<void> soon;
  auto done = soon.get_future();
  rt.spawn_after(std::chrono::milliseconds(1), [&] { soon.set_value(); });
  ASSERT_TRUE(ready_within(done));

  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> held = token;
  bool late_ran = false;
  rt.spawn_after(std::chrono::hours(1), [token, &late_ran] { late_ran = true; });
  token.reset();
  EXPECT_FALSE(held.expired());
  rt.stop();
  EXPECT_TRUE(held.expired());  // the dropped task released what it held
  EXPECT_FALSE(late_ran);
  rt.spawn([&] { late_ran = true; });  // ignored once stopped
  EXPECT_FALSE(late_ran);
}

// A long task learns that the runtime is stopping while stop() waits for it, so a quit is
// not held up until the task's own time-out.
TEST(Runtime, TheStopFlagTurnsTrueBeforeStopWaitsForRunningTasks) {
  Runtime rt(1);
  const Runtime::StopFlag flag = rt.stop_flag();
  ASSERT_TRUE(flag);
  EXPECT_FALSE(flag->load());
  std::promise<void> started;
  auto running = started.get_future();
  std::atomic<bool> saw_stop{false};
  rt.spawn([&] {
    started.set_value();
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!flag->load() && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    saw_stop = flag->load();
  });
  ASSERT_TRUE(ready_within(running));
  rt.stop();
  EXPECT_TRUE(saw_stop.load());
  EXPECT_TRUE(flag->load());
}

// Waits, within a bound, for what a background task holds to be released.
bool released_within(const std::weak_ptr<int>& held, std::chrono::seconds bound = std::chrono::seconds(20)) {
  const auto give_up = std::chrono::steady_clock::now() + bound;
  while (!held.expired() && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return held.expired();
}

TEST(RuntimeTimer, FiresOnceAfterItsDelay) {
  Runtime rt;
  std::promise<void> fired;
  auto done = fired.get_future();
  std::atomic<int> runs{0};
  Timer timer = rt.start_timer(std::chrono::milliseconds(1), [&] {
    ++runs;
    fired.set_value();
  });
  ASSERT_TRUE(ready_within(done));
  rt.stop();
  EXPECT_EQ(runs.load(), 1);
}

// Cancelling a timer that has not fired, by either road, keeps its task from running and
// releases what the task holds at once, not at its deadline.
TEST(RuntimeTimer, CancelBeforeFireDropsTheTask) {
  const struct Case {
    const char* name;
    void (*end)(Timer&);
  } cases[] = {
      {"cancel()", [](Timer& t) { t.cancel(); }},
      {"handle destroyed", [](Timer& t) { Timer gone = std::move(t); }},
      {"handle replaced", [](Timer& t) { t = Timer(); }},
  };
  for (const auto& c : cases) {
    Runtime rt;
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> held = token;
    std::atomic<bool> ran{false};
    Timer timer = rt.start_timer(std::chrono::hours(1), [token, &ran] { ran = true; });
    token.reset();
    ASSERT_FALSE(held.expired()) << c.name;
    c.end(timer);
    EXPECT_TRUE(released_within(held)) << c.name;
    EXPECT_FALSE(ran.load()) << c.name;
  }
}

// A timer cancelled the moment it is due either runs once or not at all; cancelled after
// it fired it changes nothing.
TEST(RuntimeTimer, CancelAfterFireChangesNothing) {
  Runtime rt;
  std::promise<void> fired;
  auto done = fired.get_future();
  std::atomic<int> runs{0};
  Timer timer = rt.start_timer(std::chrono::milliseconds(0), [&] {
    ++runs;
    fired.set_value();
  });
  ASSERT_TRUE(ready_within(done));
  timer.cancel();
  timer.cancel();
  Timer moved = std::move(timer);
  moved.cancel();
  rt.stop();
  EXPECT_EQ(runs.load(), 1);
}

// A loop asleep in fw::sleep_for wakes when the runtime stops, and sees that it must end.
TEST(RuntimeLoop, StopWakesASleepingLoop) {
  Runtime rt;
  std::promise<void> asleep;
  auto sleeping = asleep.get_future();
  std::atomic<int> woke_with{-1};
  ASSERT_TRUE(rt.run_loop([&](std::stop_token stop) {
    asleep.set_value();
    woke_with = sleep_for(stop, std::chrono::hours(1)) ? 1 : 0;
  }));
  ASSERT_TRUE(ready_within(sleeping));
  // Without the wake the loop would still sleep when the wait runs out, and stop() says so.
  EXPECT_TRUE(rt.stop(std::chrono::seconds(20)));
  EXPECT_EQ(woke_with.load(), 0);
}

TEST(RuntimeLoop, SleepForAnswersTrueWhenThePauseRunsOut) {
  std::stop_source never_stopped;
  EXPECT_TRUE(sleep_for(never_stopped.get_token(), std::chrono::milliseconds(1)));
  std::stop_source stopped;
  stopped.request_stop();
  EXPECT_FALSE(sleep_for(stopped.get_token(), std::chrono::hours(1)));
}

// A loop that waits in poll() on descriptors of its own wakes through its StopWake.
TEST(RuntimeLoop, StopWakesALoopWaitingInPoll) {
  Runtime rt;
  std::promise<void> polling;
  auto waiting = polling.get_future();
  std::atomic<int> woke{0};
  ASSERT_TRUE(rt.run_loop([&](std::stop_token stop) {
    StopWake wake(stop);
    pollfd fd{wake.fd(), POLLIN, 0};
    polling.set_value();
    if (wake.fd() >= 0 && ::poll(&fd, 1, -1) == 1) woke = 1;
  }));
  ASSERT_TRUE(ready_within(waiting));
  EXPECT_TRUE(rt.stop(std::chrono::seconds(20)));
  EXPECT_EQ(woke.load(), 1);
}

// When stop() returns, every loop has ended and released what it held; the timers and
// tasks that had not run never do.
TEST(RuntimeLoop, StopJoinsEveryLoopAndDropsTimers) {
  Runtime rt;
  constexpr int LOOPS = 3;
  std::vector<std::weak_ptr<int>> held;
  std::atomic<int> started{0};
  std::atomic<int> ended{0};
  for (int i = 0; i < LOOPS; ++i) {
    auto token = std::make_shared<int>(i);
    held.push_back(token);
    ASSERT_TRUE(rt.run_loop(
        [token, &started, &ended](std::stop_token stop) {
          ++started;
          while (sleep_for(stop, std::chrono::milliseconds(5))) {
          }
          ++ended;
        },
        LoopOptions{.name = "loop-" + std::to_string(i),
                    .stack_bytes = std::size_t{2} * 1024 * 1024,
                    .stop_wait = {}}));
  }
  auto timer_token = std::make_shared<int>(0);
  std::weak_ptr<int> timer_held = timer_token;
  std::atomic<bool> timer_ran{false};
  Timer timer = rt.start_timer(std::chrono::hours(1), [timer_token, &timer_ran] { timer_ran = true; });
  timer_token.reset();

  EXPECT_TRUE(rt.stop(std::chrono::seconds(20)));
  EXPECT_EQ(ended.load(), started.load());
  for (const auto& h : held) EXPECT_TRUE(h.expired());
  EXPECT_TRUE(timer_held.expired());
  EXPECT_FALSE(timer_ran.load());
  EXPECT_TRUE(rt.stop());  // a second stop answers what the first found
}

// A loop stuck in a call that does not watch its token holds stop() up only for the wait
// it is given; stop() then says so and logs the loop's name.
TEST(RuntimeLoop, AStuckLoopIsLeftAfterTheWait) {
  LogCapture logs;
  auto rt = std::make_unique<Runtime>();
  std::promise<void> release;
  auto released = release.get_future().share();
  std::promise<void> entered;
  auto stuck = entered.get_future();
  auto left = std::make_shared<std::promise<void>>();
  auto finished = left->get_future();
  ASSERT_TRUE(rt->run_loop(
      [released, &entered, left](std::stop_token) {
        entered.set_value();
        released.wait_for(std::chrono::seconds(20));
        left->set_value();
      },
      LoopOptions{.name = "installer", .stack_bytes = 0, .stop_wait = {}}));
  ASSERT_TRUE(ready_within(stuck));
  EXPECT_FALSE(rt->stop(std::chrono::milliseconds(10)));
  EXPECT_FALSE(rt->stop());
  EXPECT_TRUE(logs.contains(log::Level::Warn, "fw::runtime", "installer"));
  rt.reset();
  release.set_value();
  EXPECT_TRUE(ready_within(finished));
}

// A loop whose own stop wait is zero is left at once; the others keep the stop's wait.
TEST(RuntimeLoop, ALoopsOwnStopWaitReplacesTheStopsWait) {
  auto rt = std::make_unique<Runtime>();
  std::promise<void> release;
  auto released = release.get_future().share();
  auto entered = std::make_shared<std::promise<void>>();
  auto stuck = entered->get_future();
  ASSERT_TRUE(rt->run_loop(
      [released, entered](std::stop_token) {
        entered->set_value();
        released.wait_for(std::chrono::seconds(20));
      },
      LoopOptions{.name = "installer", .stack_bytes = 0, .stop_wait = std::chrono::milliseconds(0)}));
  ASSERT_TRUE(ready_within(stuck));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(rt->stop(std::chrono::seconds(20)));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  rt.reset();
  release.set_value();
}

// Blocking tasks wait on threads of their own: however many wait, tasks and timers still run
// on the workers at once. stop() waits for the running ones and drops the queued ones.
TEST(RuntimeBlocking, WaitingTasksHoldUpNeitherTasksNorTimers) {
  Runtime rt(2);
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<int> began{0};
  std::atomic<int> ended{0};
  for (int i = 0; i < 4; ++i) {
    rt.spawn_blocking([released, &began, &ended] {
      ++began;
      released.wait_for(std::chrono::seconds(20));
      ++ended;
    });
  }
  std::promise<void> task_ran;
  std::promise<void> timer_ran;
  auto task = task_ran.get_future();
  auto timer = timer_ran.get_future();
  rt.spawn([&task_ran] { task_ran.set_value(); });
  rt.spawn_after(std::chrono::milliseconds(10), [&timer_ran] { timer_ran.set_value(); });
  EXPECT_TRUE(ready_within(task, std::chrono::seconds(2)));
  EXPECT_TRUE(ready_within(timer, std::chrono::seconds(2)));

  // Full pool: the queued task never runs and is released by the stop.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (began.load() < 4 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(began.load(), 4);
  for (std::size_t i = 4; i < Runtime::MAX_BLOCKING_THREADS; ++i) {
    rt.spawn_blocking([released] { released.wait_for(std::chrono::seconds(20)); });
  }
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> queued = token;
  std::atomic<bool> queued_ran{false};
  rt.spawn_blocking([token, &queued_ran] { queued_ran = true; });
  token.reset();
  EXPECT_FALSE(queued.expired());
  std::thread releasing([&release] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    release.set_value();
  });
  rt.stop();
  releasing.join();
  EXPECT_EQ(ended.load(), 4);  // the stop waited for them
  EXPECT_TRUE(queued.expired());
  EXPECT_FALSE(queued_ran.load());
}

// Once stopped, the runtime runs nothing more: no task, delayed task, timer or loop.
TEST(Runtime, NothingStartedAfterStopRuns) {
  Runtime rt;
  rt.stop();
  std::atomic<int> runs{0};
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> held = token;
  rt.spawn([token, &runs] { ++runs; });
  rt.spawn_after(std::chrono::milliseconds(0), [token, &runs] { ++runs; });
  rt.spawn_blocking([token, &runs] { ++runs; });
  Timer timer = rt.start_timer(std::chrono::milliseconds(0), [token, &runs] { ++runs; });
  const Status loop = rt.run_loop([token, &runs](std::stop_token) { ++runs; });
  EXPECT_FALSE(loop);
  token.reset();
  EXPECT_TRUE(held.expired());  // nothing was kept to run later
  EXPECT_EQ(runs.load(), 0);
}

}  // namespace
}  // namespace fw
