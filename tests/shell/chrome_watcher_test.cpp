/*
 * Checks watch_loop, the title-bar watcher. Each tick waits through a pause callback, then posts a
 * layout to the UI thread when the bar height changed, and a state push. The loop ends at its tick
 * bound, when a pause returns false, or when a post is refused. The fixture runs the loop on the
 * test thread, so posted work only runs when the pause or the test drains the backend.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "chrome/chrome_state.h"
#include "chrome/watcher.h"
#include "lib_fixture_test.h"

namespace kestrion::chrome {
namespace {

using testing::BareApp;
using testing::bounds;

// Runs the watcher's body on the test thread: each pause first runs what the previous
// tick posted, then the test's own step for that tick.
class Watcher : public ::testing::Test {
 protected:
  // The pause records its length, runs what the previous tick posted, then calls the test's step
  // with the tick index, and returns true to go on. The drain after the loop runs the last tick's
  // posts.
  void run(std::size_t ticks, std::function<void(std::size_t tick)> step = {}) {
    std::size_t tick = 0;
    watch_loop(
        app.handle(),
        [&](std::chrono::nanoseconds pause) {
          pauses.push_back(pause);
          app.backend().run_until_idle();
          if (step) step(tick);
          ++tick;
          return true;
        },
        ticks);
    app.backend().run_until_idle();
  }
  std::size_t pushes() const { return app.native_webview("chrome")->evaluated.size(); }
  std::string last_push() const { return app.native_webview("chrome")->evaluated.back(); }

  BareApp app;
  std::vector<std::chrono::nanoseconds> pauses;
};

TEST_F(Watcher, PausesAQuarterOfASecondBeforeEachTick) {
  app.main_window();
  run(3);
  EXPECT_EQ(pauses, (std::vector<std::chrono::nanoseconds>(3, std::chrono::milliseconds(250))));
}

// Scale 2 on 2000x1600 gives 1000x800 logical: the bar is 32 high and the content 768. The height
// is stored so the next tick can compare against it.
TEST_F(Watcher, FirstTickLaysOutAndPushes) {
  app.main_window(2.0, {2000, 1600});
  run(1);
  EXPECT_EQ(*app.chrome()->last_height.lock(), 32.0);
  EXPECT_EQ(app.native_webview("chrome")->current_bounds, bounds(0, 0, 1000, 32));
  EXPECT_EQ(app.native_webview("main")->current_bounds, bounds(0, 32, 1000, 768));
  ASSERT_EQ(pushes(), 1u);
  EXPECT_NE(last_push().find(R"("update":"idle")"), std::string::npos);
}

// Layout only follows a height change, so bounds moved by hand survive later ticks, and an
// unchanged state gives one push.
TEST_F(Watcher, UnchangedTicksNeitherLayOutAgainNorResend) {
  app.main_window(1.0, {1000, 700});
  run(3, [&](std::size_t tick) {
    // Moved by hand after the first layout: only a height change may move it back.
    if (tick == 1) (void)app.native_webview("main")->set_bounds(bounds(5, 5, 5, 5));
  });
  EXPECT_EQ(app.native_webview("main")->current_bounds, bounds(5, 5, 5, 5));
  EXPECT_EQ(pushes(), 1u);
}

// The update is staged in the second pause, so the second tick sees it: bar 88, content
// 700-88=612, and ready is pushed. It is approved in the third pause, so the third tick brings the
// bar back to 32 and pushes approved: three pushes in all.
TEST_F(Watcher, AStagedUpdateGrowsTheBarAndThePageHearsOfIt) {
  app.main_window(1.0, {1000, 700});
  run(3, [&](std::size_t tick) {
    if (tick == 1) app.stage_update("1.2.0");
    if (tick == 2) {
      EXPECT_EQ(app.native_webview("chrome")->current_bounds, bounds(0, 0, 1000, 88));
      EXPECT_EQ(app.native_webview("main")->current_bounds, bounds(0, 88, 1000, 612));
      EXPECT_NE(last_push().find(R"("update":"ready")"), std::string::npos);
      (*app.updates()->pending.lock())->approved = true;
    }
  });
  EXPECT_EQ(*app.chrome()->last_height.lock(), 32.0);
  EXPECT_EQ(app.native_webview("chrome")->current_bounds, bounds(0, 0, 1000, 32));
  EXPECT_EQ(app.native_webview("main")->current_bounds, bounds(0, 32, 1000, 668));
  EXPECT_NE(last_push().find(R"("update":"approved")"), std::string::npos);
  EXPECT_EQ(pushes(), 3u);
}

// With no window, the 32 height is still stored. Later ticks therefore see no change and never lay
// out the window added afterwards.
TEST_F(Watcher, WithoutAWindowTheHeightIsRecordedAndNotRetried) {
  run(1);
  EXPECT_EQ(*app.chrome()->last_height.lock(), 32.0);
  app.main_window(1.0, {1000, 700});
  run(2);
  EXPECT_EQ(app.native_webview("main")->current_bounds, bounds(0, 0, 10, 10));
  EXPECT_EQ(pushes(), 1u);  // the state is still pushed
}

// end_loop in the third pause makes that tick's post fail, which stops the loop far below its
// 1000-tick bound.
TEST_F(Watcher, EndsAtTheFirstRefusedPost) {
  app.main_window();
  std::size_t ticks = 0;
  watch_loop(
      app.handle(),
      [&](std::chrono::nanoseconds) {
        ++ticks;
        app.backend().run_until_idle();
        if (ticks == 3) app.backend().end_loop();
        return true;
      },
      1000);
  EXPECT_EQ(ticks, 3u);
}

// The layout post comes first in the tick, so refusing it ends the loop before any push.
TEST_F(Watcher, EndsAtTheLayoutPostToo) {
  app.main_window();
  std::size_t ticks = 0;
  watch_loop(
      app.handle(),
      [&](std::chrono::nanoseconds) {
        ++ticks;
        app.backend().end_loop();  // the first tick's layout post fails
        return true;
      },
      1000);
  EXPECT_EQ(ticks, 1u);
  EXPECT_EQ(pushes(), 0u);
}

// The runtime's stop wakes the pause with false: the loop ends there, posting nothing more.
TEST_F(Watcher, EndsWhenAPauseIsCutShortByTheStop) {
  app.main_window();
  std::size_t ticks = 0;
  watch_loop(
      app.handle(),
      [&](std::chrono::nanoseconds) {
        app.backend().run_until_idle();
        // The third pause returns false, which ends the loop after three calls.
        return ++ticks < 3;
      },
      1000);
  EXPECT_EQ(ticks, 3u);  // not the 1000 of the bound
}

}  // namespace
}  // namespace kestrion::chrome
