/*
 * Checks the platform layer's native web view operations against an in-memory backend.
 * navigate_native maps a NavAction byte onto back, forward or reload, enable_swipe_navigation
 * switches on gestures, and chrome::refresh_nav_state pushes the content view's back and forward
 * state to the chrome view. The NativeOps fixture builds a three-page history that stands on the
 * middle page, so both directions are open. Other tests cover a missing native view, a missing
 * main window or content view, and calls made off the UI thread after the loop has ended.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "chrome/chrome_state.h"
#include "lib_fixture_test.h"
#include "platform/native_ops.h"

namespace kestrion::platform {
namespace {

using testing::BareApp;
using testing::LogCapture;

// The log target whose records the hand-over tests read.
constexpr std::string_view PLATFORM_TARGET = "kestrion_desktop_lib::platform";

// A history of three pages, the middle one current.
class NativeOps : public ::testing::Test {
 protected:
  // go_back takes effect only when the backend runs, so middle is read after run_until_idle and is
  // checked to be page b.
  void SetUp() override {
    app.main_window();
    content = app.native_webview("main");
    ASSERT_TRUE(content->navigate_to("app://localhost/a"));
    ASSERT_TRUE(content->navigate_to("app://localhost/b"));
    ASSERT_TRUE(content->navigate_to("app://localhost/c"));
    content->platform_view.go_back();
    app.backend().run_until_idle();
    middle = content->history_index;
    ASSERT_EQ(content->history[middle], "app://localhost/b");
  }
  std::size_t middle = 0;
  BareApp app;
  fw::memory::MemoryWebView* content = nullptr;
};

// value is the raw byte cast to NavAction, and moved is the index change expected from the middle
// page.
struct ActionCase {
  const char* name;
  std::uint8_t value;
  int moved;  // history steps from the middle page
  int reloads;
};

class NavigateNative : public NativeOps, public ::testing::WithParamInterface<ActionCase> {};

TEST_P(NavigateNative, MapsTheActionToTheEnginesMethod) {
  // The action is posted and applied when the backend runs, so the history is checked after
  // run_until_idle.
  navigate_native(*app.handle().get_webview("main"), static_cast<NavAction>(GetParam().value));
  app.backend().run_until_idle();
  EXPECT_EQ(static_cast<int>(content->history_index) - static_cast<int>(middle), GetParam().moved);
  EXPECT_EQ(content->platform_view.reloads, GetParam().reloads);
}

// The values 3 and 255 lie past forward, and the cases expect a reload for them.
INSTANTIATE_TEST_SUITE_P(Actions, NavigateNative,
                         ::testing::Values(ActionCase{"back", 0, -1, 0}, ActionCase{"forward", 1, 1, 0},
                                           ActionCase{"reload", 2, 0, 1}, ActionCase{"three", 3, 0, 1},
                                           ActionCase{"max", 255, 0, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(NativeOps, WithoutTheNativeViewTheTasksDoNothing) {
  // With the native view absent, both tasks must leave the reload count at zero and gestures off.
  content->platform_present = false;
  auto webview = *app.handle().get_webview("main");
  navigate_native(webview, NavAction::Reload);
  enable_swipe_navigation(webview);
  EXPECT_EQ(content->platform_view.reloads, 0);
  EXPECT_FALSE(content->platform_view.gestures);
}

TEST_F(NativeOps, SwipeGesturesAreSwitchedOn) {
  enable_swipe_navigation(*app.handle().get_webview("main"));
  EXPECT_TRUE(content->platform_view.gestures);
  // Only the content view gets gestures; the chrome view is left as it was.
  EXPECT_FALSE(app.native_webview("chrome")->platform_view.gestures);
}

TEST_F(NativeOps, RefreshPushesTheHistoryStateToTheTitleBar) {
  chrome::refresh_nav_state(app.handle());
  const auto& pushed = app.native_webview("chrome")->evaluated;
  ASSERT_EQ(pushed.size(), 1u);
  // Both are true because the middle page has history on each side.
  EXPECT_NE(pushed[0].find("{\"back\":true,\"forward\":true,"), std::string::npos) << pushed[0];
}

TEST_F(NativeOps, RefreshWithoutTheNativeViewPushesFalseAndFalse) {
  content->platform_present = false;
  chrome::refresh_nav_state(app.handle());
  const auto& pushed = app.native_webview("chrome")->evaluated;
  ASSERT_EQ(pushed.size(), 1u);
  // A missing native view reports no history either way rather than skipping the push.
  EXPECT_NE(pushed[0].find("{\"back\":false,\"forward\":false,"), std::string::npos) << pushed[0];
}

TEST(RefreshNavState, NeedsBothTheWindowAndTheWebViewMain) {
  BareApp app;
  auto host = app.window("host");
  app.webview(host, "chrome");
  // A web view named main inside the host window does not count, so nothing is pushed and no state
  // is cached.
  app.webview(host, "main");  // a web view "main" without a window "main"
  chrome::refresh_nav_state(app.handle());
  EXPECT_TRUE(app.native_webview("chrome")->evaluated.empty());
  EXPECT_FALSE(app.chrome()->last_state.lock()->has_value());

  BareApp other;
  auto main = other.window("main");
  // The main window without its content view also pushes nothing.
  other.webview(main, "chrome");  // the window without the content web view
  chrome::refresh_nav_state(other.handle());
  EXPECT_TRUE(other.native_webview("chrome")->evaluated.empty());
}

TEST_F(NativeOps, ARefusedHandOverIsLoggedOncePerCall) {
  auto webview = *app.handle().get_webview("main");
  // Ending the loop makes every later post fail.
  app.backend().end_loop();
  LogCapture log;
  // Off the UI thread the request must be posted, which the ended loop refuses.
  std::thread worker([&] {
    // Each of the two calls from the worker thread logs its own warning, giving two records.
    navigate_native(webview, NavAction::Back);
    enable_swipe_navigation(webview);
  });
  worker.join();
  auto records = log.at(PLATFORM_TARGET);
  ASSERT_EQ(records.size(), 2u);
  for (const auto& record : records) {
    EXPECT_EQ(record.level, fw::log::Level::Warn);
    EXPECT_TRUE(record.message.starts_with("accès à la WebView native impossible: ")) << record.message;
  }
}

TEST_F(NativeOps, NavigationFromTheMainThreadLogsNothing) {
  LogCapture log;
  // On the UI thread the call runs directly, so a finished loop does not matter and no warning is
  // written.
  navigate_native(*app.handle().get_webview("main"), NavAction::Back);
  EXPECT_TRUE(log.at(PLATFORM_TARGET).empty());
}

}  // namespace
}  // namespace kestrion::platform
