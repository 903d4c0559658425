// The pointer as a user moves it (through xdotool): moving the window from a press in a
// page, and resizing it from its edge.
#include <glib.h>

#include <variant>
#include <vector>

#include "backend_fixture.h"

namespace fw::gtk::testing {
namespace {

// Fixture adding a skip, on top of the backend fixture, when xdotool is not on the path; both
// tests here move the real pointer through it.
class PointerTest : public BackendTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    if (IsSkipped()) return;
    // g_find_program_in_path returns a newly allocated string, freed at once, since only its
    // presence matters.
    gchar* tool = g_find_program_in_path("xdotool");
    if (tool == nullptr) GTEST_SKIP() << "no xdotool";
    g_free(tool);
  }

  // Runs xdotool synchronously with its output discarded, and is true only if the spawn succeeds
  // and the exit status is 0. args is taken by value so a.data() gives writable char* for argv,
  // and the strings live until the call returns.
  static bool xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    gint status = -1;
    return g_spawn_sync(nullptr, argv.data(), nullptr,
                        static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                                 G_SPAWN_STDERR_TO_DEV_NULL),
                        nullptr, nullptr, nullptr, nullptr, &status, nullptr) &&
           status == 0;
  }
  static std::string str(int v) { return std::to_string(v); }
};

TEST_F(PointerTest, APressInThePageMovesTheWindowThroughStartDragging) {
  serve_pages({{"/bar", "<!doctype html><body style='margin:0;height:32px'>"}});
  std::unique_ptr<NativeWindow> window;
  std::unique_ptr<NativeWebView> bar;
  Status drag = error_message("never asked");
  PhysicalPosition before, after;
  int code = run([&] {
    window = std::move(*backend->create_window(entry(), Image{}, {}));
    auto s = spec("chrome", "app://localhost/bar");
    // What the title-bar page does on a press: ask the shell to move the window.
    s.top_frame_scripts = {
        "addEventListener('mousedown', () => window.webkit.messageHandlers.fwInvoke.postMessage('drag'));"};
    // Order of events: the page finishes loading, the pointer presses inside the bar, the page's
    // mousedown listener posts 'drag', and this hook calls start_dragging and then moves the
    // pointer.
    s.hooks.bridge_message = [&](std::string, std::function<void(bool, std::string)> reply) {
      drag = window->start_dragging();
      reply(true, "null");
      // The move loop now follows the pointer until the button comes up.
      int x = before.x + 300 + 120, y = before.y + 16 + 90;
      xdotool({"mousemove", str(x - 60), str(y - 45)});
      xdotool({"mousemove", str(x), str(y)});
      const PhysicalPosition target{before.x + 120, before.y + 90};
      // An unknown position counts as before, which never equals the target. Once the position
      // matches, the button is released, the position is recorded and the loop is quit.
      poll([&, target] { return window->outer_position().value_or(before) == target; },
           [&] {
             xdotool({"mouseup", "1"});
             after = window->outer_position().value_or(before);
             backend->quit(0);
           });
    };
    s.hooks.page_load = [&](const PageLoadEvent& e) {
      if (e.kind != PageLoadKind::Finished) return;
      // before is read at load time, and both the press point and the target are offsets from it.
      before = window->outer_position().value_or(PhysicalPosition{});
      xdotool({"mousemove", str(before.x + 300), str(before.y + 16), "mousedown", "1"});
    };
    // The bar view covers the top 32 px, the same as the body's height, so a press 16 px down is
    // meant to land in its page.
    bar = std::move(*window->add_child(std::move(s), {{0, 0}, {800, 32}}));
  });
  ASSERT_EQ(code, 0);
  // drag holds an error until the hook runs, so a value here shows that start_dragging was reached
  // and succeeded.
  EXPECT_TRUE(drag.has_value());
  EXPECT_EQ(after.x - before.x, 120);
  EXPECT_EQ(after.y - before.y, 90);
}

TEST_F(PointerTest, TheRightEdgeResizesTheWindow) {
  serve_pages({{"/main", "<!doctype html><body style='margin:0'>"}});
  std::unique_ptr<NativeWindow> window;
  std::unique_ptr<NativeWebView> content;
  std::vector<PhysicalSize> resized;
  NativeWindowHooks hooks;
  // Records every Resized size in order; only the last one is checked.
  hooks.event = [&](const WindowEvent& e) {
    if (const auto* r = std::get_if<window_event::Resized>(&e)) resized.push_back(r->size);
  };
  int code = run([&] {
    window = std::move(*backend->create_window(entry(), Image{}, hooks));
    auto s = spec("main", "app://localhost/main");
    s.hooks.page_load = [&](const PageLoadEvent& e) {
      if (e.kind != PageLoadKind::Finished) return;
      auto p = window->outer_position().value_or(PhysicalPosition{});
      int x = p.x + 798, y = p.y + 300;  // inside the window, in the band along its right edge
      xdotool({"mousemove", str(x), str(y), "mousedown", "1"});
      poll([] { return false; },
           [&, x, y] {
             // Moving 100 px right from the edge band should widen the 800 px window to 900 at the
             // same height of 600, which the inner poll waits for.
             xdotool({"mousemove", str(x + 50), str(y)});
             xdotool({"mousemove", str(x + 100), str(y)});
             poll(
                 [&] {
                   return !resized.empty() && resized.back() == PhysicalSize{900, 600};
                 },
                 [&] {
                   xdotool({"mouseup", "1"});
                   backend->quit(0);
                 });
           },
           10);
    };
    content = std::move(*window->add_child(std::move(s), {{0, 0}, {800, 600}}));
  });
  ASSERT_EQ(code, 0);
  ASSERT_FALSE(resized.empty());
  EXPECT_EQ(resized.back(), (PhysicalSize{900, 600}));
}

}  // namespace
}  // namespace fw::gtk::testing
