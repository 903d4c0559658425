#include "fw/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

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

}  // namespace
}  // namespace fw
