/*
 * Tests handle_window_event. On focus, it dispatches the external-returned script once into the
 * content after a browser opening. It lays out both views again on resize and scale changes, and
 * lets close requests pass when no approved update is staged. The fixture builds a main window and
 * a context holding a fresh external-open flag, and raise feeds events through that context.
 */
#include <gtest/gtest.h>

#include <string>

#include "lib/window_events.h"
#include "lib_fixture_test.h"

namespace kestrion::lib {
namespace {

using testing::BareApp;
using testing::bounds;
namespace we = fw::window_event;

// The script constant as a string, for comparing with what the content evaluated.
const std::string RETURNED(EXTERNAL_RETURNED_SCRIPT);

class WindowEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    // The window is at scale 2 on a 2000x1600 physical size, which is 1000x800 logical.
    main.emplace(app.main_window(2.0, {2000, 1600}));
    context.emplace(WindowEventContext{
        .app = app.handle(), .external_open = navigation::make_external_open_flag(), .window = *main});
  }
  void raise(const fw::WindowEvent& event) { handle_window_event(*context, event); }
  // Scripts evaluated in the content web view labelled "main".
  const std::vector<std::string>& evaluated() const { return app.native_webview("main")->evaluated; }

  BareApp app;
  std::optional<fw::Window> main;
  std::optional<WindowEventContext> context;
};

TEST_F(WindowEvents, ScriptIsTheBareReturnEvent) {
  EXPECT_EQ(RETURNED, "window.dispatchEvent(new CustomEvent('kestrion-native:external-returned'));");
}

TEST_F(WindowEvents, FocusAfterABrowserOpeningRaisesTheReturnOnce) {
  context->external_open->store(true);
  // The flag is a boolean, so two openings still give one return. The first focus consumes it, the
  // second dispatches nothing, and the title bar never receives the script.
  context->external_open->store(true);  // two links handed out, one return
  raise(we::Focused{true});
  raise(we::Focused{true});
  EXPECT_EQ(evaluated(), std::vector<std::string>{RETURNED});
  EXPECT_FALSE(context->external_open->load());
  EXPECT_TRUE(app.native_webview("chrome")->evaluated.empty());
}

TEST_F(WindowEvents, FocusWithoutAnOpeningRaisesNothing) {
  raise(we::Focused{true});
  EXPECT_TRUE(evaluated().empty());
}

TEST_F(WindowEvents, LosingFocusNeverTouchesTheFlag) {
  context->external_open->store(true);
  // Losing focus leaves the flag set, so a later gain of focus still dispatches once.
  raise(we::Focused{false});
  EXPECT_TRUE(context->external_open->load());
  EXPECT_TRUE(evaluated().empty());
  raise(we::Focused{true});
  EXPECT_EQ(evaluated().size(), 1u);
}

TEST_F(WindowEvents, FocusWithoutTheContentConsumesTheFlag) {
  app.native_webview("main")->fail_eval = "gone";
  context->external_open->store(true);
  // The flag is cleared even when the evaluation fails.
  raise(we::Focused{true});  // the failed evaluation is dropped
  EXPECT_FALSE(context->external_open->load());

  BareApp other;
  auto window = other.window("main");
  WindowEventContext bare{
      .app = other.handle(), .external_open = navigation::make_external_open_flag(), .window = window};
  bare.external_open->store(true);
  // A window with no web views at all also has its flag cleared on focus.
  handle_window_event(bare, we::Focused{true});
  EXPECT_FALSE(bare.external_open->load());
}

TEST_F(WindowEvents, ResizeAndScaleChangesLayOutAtOnce) {
  // 2000x1600 physical at scale 2 is 1000x800 logical, so the content gets 800 - 32 = 768.
  raise(we::Resized{{2000, 1600}});
  EXPECT_EQ(app.native_webview("chrome")->current_bounds, bounds(0, 0, 1000, 32));
  EXPECT_EQ(app.native_webview("main")->current_bounds, bounds(0, 32, 1000, 768));

  app.native_window("main")->scale = 1.0;
  // After the scale drops to 1, the same physical size is 2000x1600 logical, so the content gets
  // 1568.
  raise(we::ScaleFactorChanged{1.0, {2000, 1600}});
  EXPECT_EQ(app.native_webview("chrome")->current_bounds, bounds(0, 0, 2000, 32));
  EXPECT_EQ(app.native_webview("main")->current_bounds, bounds(0, 32, 2000, 1568));
}

TEST_F(WindowEvents, OtherEventsChangeNothing) {
  context->external_open->store(true);
  const auto before_chrome = app.native_webview("chrome")->current_bounds;
  const auto before_main = app.native_webview("main")->current_bounds;
  // A move, a drop, a theme change and destruction touch neither the layout, the scripts nor the
  // flag.
  raise(we::Moved{{10, 10}});
  raise(we::DragDrop{fw::DragDropKind::Drop, {"/tmp/x"}, {1, 1}});
  raise(we::ThemeChanged{fw::Theme::Dark});
  raise(we::Destroyed{});
  EXPECT_EQ(app.native_webview("chrome")->current_bounds, before_chrome);
  EXPECT_EQ(app.native_webview("main")->current_bounds, before_main);
  EXPECT_TRUE(evaluated().empty());
  EXPECT_TRUE(context->external_open->load());
}

TEST_F(WindowEvents, CloseWithoutAnApprovedUpdateGoesThrough) {
  fw::CloseRequest nothing_staged;
  // With nothing staged, the close is not prevented.
  raise(we::CloseRequested{&nothing_staged});
  EXPECT_FALSE(nothing_staged.prevented());

  app.stage_update("1.2.0", /*approved=*/false);
  fw::CloseRequest not_approved;
  raise(we::CloseRequested{&not_approved});
  EXPECT_FALSE(not_approved.prevented());
  // A staged update that was not approved neither blocks the close nor is discarded.
  EXPECT_TRUE(app.updates()->pending.lock()->has_value());
}

TEST(WindowEventsWithoutUpdateState, CloseGoesThrough) {
  // Without any update state managed, the close still goes through.
  BareApp app(/*with_update_state=*/false);
  auto window = app.window("main");
  WindowEventContext context{
      .app = app.handle(), .external_open = navigation::make_external_open_flag(), .window = window};
  fw::CloseRequest request;
  handle_window_event(context, we::CloseRequested{&request});
  EXPECT_FALSE(request.prevented());
}

}  // namespace
}  // namespace kestrion::lib
