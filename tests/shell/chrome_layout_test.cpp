/*
 * Checks how the title-bar and content web views of the main window are sized. bar_height gives
 * the bar's height, which grows while an update is ready but not yet approved. layout_webviews
 * turns the window's physical size into logical units by its scale factor, puts the bar at the top
 * and the content below it. The BareApp fixture builds native windows and views whose bounds,
 * failures and update state the tests set and read directly.
 */
#include <gtest/gtest.h>

#include <string>

#include "chrome/layout.h"
#include "lib_fixture_test.h"

namespace kestrion::chrome {
namespace {

using testing::BareApp;
using testing::bounds;

// Without update state the fixture gives the plain HEIGHT. With update state, only a ready
// download that is not yet approved gives 88, and approval brings it back to 32.
TEST(BarHeight, GrowsOnlyWhileAnUpdateWaitsForTheUser) {
  BareApp without(/*with_update_state=*/false);
  EXPECT_EQ(bar_height(without.handle()), HEIGHT);

  BareApp app;
  EXPECT_EQ(bar_height(app.handle()), 32.0);
  app.stage_update("1.2.0", false, /*download_ready=*/false);
  EXPECT_EQ(bar_height(app.handle()), 32.0);
  app.updates()->download_ready.store(true);
  EXPECT_EQ(bar_height(app.handle()), 88.0);
  (*app.updates()->pending.lock())->approved = true;
  EXPECT_EQ(bar_height(app.handle()), 32.0);
}

// The size is in physical pixels and the expected bounds are logical. Scale 2 with 2000x1600 gives
// a 1000x800 window: the bar spans 0..32 and the content starts at 32 with 800-32=768.
struct LayoutCase {
  const char* name;
  double scale;
  fw::PhysicalSize size;
  bool staged;
  fw::Bounds title_bar;
  fw::Bounds content;
};

class Layout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(Layout, PlacesBothWebViews) {
  const auto& c = GetParam();
  BareApp app;
  auto main = app.main_window(c.scale, c.size);
  if (c.staged) app.stage_update("1.2.0");
  layout_webviews(main);
  EXPECT_EQ(app.native_webview("chrome")->current_bounds, c.title_bar);
  EXPECT_EQ(app.native_webview("main")->current_bounds, c.content);
}

// Content height stops at 0: 800x20 at scale 1 leaves 20-32 below zero, so the content sits at
// y=32 with height 0. At scale 1.5, 1500x900 becomes 1000x600 and the content gets 600-32=568.
INSTANTIATE_TEST_SUITE_P(
    Windows, Layout,
    ::testing::Values(
        LayoutCase{"scale2", 2.0, {2000, 1600}, false, bounds(0, 0, 1000, 32), bounds(0, 32, 1000, 768)},
        LayoutCase{"scale2Staged", 2.0, {2000, 1600}, true, bounds(0, 0, 1000, 88), bounds(0, 88, 1000, 712)},
        LayoutCase{"shorterThanTheBar", 1.0, {800, 20}, false, bounds(0, 0, 800, 32), bounds(0, 32, 800, 0)},
        LayoutCase{
            "shorterThanTheBanner", 1.0, {800, 60}, true, bounds(0, 0, 800, 88), bounds(0, 88, 800, 0)},
        LayoutCase{
            "fractionalScale", 1.5, {1500, 900}, false, bounds(0, 0, 1000, 32), bounds(0, 32, 1000, 568)}),
    [](const auto& info) { return std::string(info.param.name); });

// When either the scale or the size query fails, neither view is moved, and both keep the
// untouched 10x10 bounds.
TEST(LayoutWebViews, AWindowThatCannotAnswerIsLeftAlone) {
  for (const bool fail_scale : {true, false}) {
    BareApp app;
    auto main = app.main_window(1.0, {1000, 700});
    app.native_window("main")->fail_scale = fail_scale;
    app.native_window("main")->fail_size = !fail_scale;
    layout_webviews(main);
    EXPECT_EQ(app.native_webview("chrome")->current_bounds, bounds(0, 0, 10, 10));
    EXPECT_EQ(app.native_webview("main")->current_bounds, bounds(0, 0, 10, 10));
  }
}

// Only the content view exists here, yet it is still placed below a 32-high bar: 700-32=668.
TEST(LayoutWebViews, AMissingTitleBarDoesNotStopTheContent) {
  BareApp app;
  auto main = app.window("main", 1.0, {1000, 700});
  app.webview(main, "main");
  layout_webviews(main);
  EXPECT_EQ(app.native_webview("main")->current_bounds, bounds(0, 32, 1000, 668));
}

// The bar's refused bounds change does not keep the content from being placed.
TEST(LayoutWebViews, AFailedBoundsChangeIsDropped) {
  BareApp app;
  auto main = app.main_window(1.0, {1000, 700});
  app.native_webview("chrome")->fail_bounds = "busy";
  layout_webviews(main);
  EXPECT_EQ(app.native_webview("main")->current_bounds, bounds(0, 32, 1000, 668));
}

}  // namespace
}  // namespace kestrion::chrome
