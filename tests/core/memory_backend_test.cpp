/*
 * Drives the in-memory backend directly: the history of its web views, and the state, injected
 * failures and resize events of its windows. Each test starts its own app with core_context, opens
 * a window or view, then acts on it through both the framework handle and the backend object that
 * `t.backend()` looks up by label. The framework's answers are then checked against that object's
 * fields, so the two views of one window or web view must stay in step. The `ok` helper turns a
 * framework Result into an optional so a value and a failure can be compared in a single
 * EXPECT_EQ.
 */
#include <gtest/gtest.h>

#include "harness.h"

namespace fw {
namespace {

using testing::core_context;
using testing::open_view;
using testing::start_app;

// The value of a result, or nothing for an error.
template <class T>
std::optional<T> ok(const Result<T>& r) {
  // Copies the value out of a successful result; an error gives an empty optional.
  return r ? std::optional<T>(*r) : std::nullopt;
}

TEST(MemoryHistory, BehavesLikeABrowserHistory) {
  std::vector<std::string> loads;
  auto t = start_app({}, core_context());
  ASSERT_TRUE(open_view(t, "main",
                        WebViewBuilder("main", WebViewUrl{WebViewUrl::Kind::External, "https://a.example/"})
                            .on_page_load([&](const WebView&, const PageLoadEvent& e) {
                              // Only finished loads are recorded, so each navigation, back step or
                              // reload adds exactly one entry.
                              if (e.kind == PageLoadKind::Finished) loads.push_back(e.url);
                            })));
  auto* v = t.backend().webview("main");
  ASSERT_TRUE(v->navigate_to("https://b.example/"));
  ASSERT_TRUE(v->navigate_to("https://c.example/"));
  EXPECT_TRUE(v->go_back());
  EXPECT_TRUE(v->platform()->can_go_back());
  // Going back through the platform web view moves the same history as the framework's go_back.
  v->platform()->go_back();
  EXPECT_EQ(v->url(), "https://a.example/");
  EXPECT_FALSE(v->go_back());
  EXPECT_TRUE(v->can_go_forward());
  // Navigating from a middle entry drops everything after it, so no forward entry remains.
  ASSERT_TRUE(v->navigate_to("https://d.example/"));  // drops b and c
  EXPECT_FALSE(v->can_go_forward());
  EXPECT_EQ(v->history, (std::vector<std::string>{"https://a.example/", "https://d.example/"}));
  v->platform()->reload();
  EXPECT_EQ(static_cast<memory::MemoryPlatformWebView*>(v->platform())->reloads, 1);
  // The initial load, two navigations, two back steps, the new navigation and the reload give
  // these seven finished loads.
  EXPECT_EQ(loads, (std::vector<std::string>{"https://a.example/", "https://b.example/", "https://c.example/",
                                             "https://b.example/", "https://a.example/", "https://d.example/",
                                             "https://d.example/"}));
}

TEST(MemoryHistory, NavigateReadsAtOnceAndLoadsWhenDrained) {
  auto t = start_app({}, core_context());
  auto view = open_view(t, "main");
  ASSERT_TRUE(view);
  auto* v = t.backend().webview("main");
  // `navigate` updates the URL at once, but history only changes when the backend drains its
  // queue.
  ASSERT_TRUE(view->navigate("https://later.example/"));
  EXPECT_EQ(v->url(), "https://later.example/");
  EXPECT_EQ(v->history.size(), 1u);
  t.backend().run_until_idle();
  EXPECT_EQ(v->history.back(), "https://later.example/");
  EXPECT_EQ(ok(view->url()), std::optional<std::string>("https://later.example/"));
}

TEST(MemoryWindow, StateFlagsAndInjectedFailures) {
  auto t = start_app({}, core_context());
  auto w = t.handle().create_window(testing::test_window_entry("main"));
  ASSERT_TRUE(w);
  auto* m = t.backend().window("main");
  ASSERT_TRUE(w->minimize());
  ASSERT_TRUE(w->maximize());
  EXPECT_TRUE(m->maximized);
  EXPECT_FALSE(m->minimized);
  EXPECT_EQ(ok(w->is_maximized()), std::optional<bool>(true));
  ASSERT_TRUE(w->unmaximize());
  EXPECT_EQ(ok(w->is_maximized()), std::optional<bool>(false));
  ASSERT_TRUE(w->set_fullscreen(true));
  EXPECT_EQ(ok(w->is_fullscreen()), std::optional<bool>(true));
  ASSERT_TRUE(w->start_dragging());
  EXPECT_EQ(m->drags, 1);
  // Each injected failure flag makes only its own kind of query fail, and clearing it restores
  // normal answers.
  m->fail_state_queries = true;
  EXPECT_FALSE(w->is_maximized());
  m->fail_scale = true;
  EXPECT_FALSE(w->scale_factor());
  m->scale = 2;
  m->fail_scale = false;
  EXPECT_EQ(ok(w->scale_factor()), std::optional<double>(2.0));
}

TEST(MemoryWindow, ResizeReachesListeners) {
  auto t = start_app({}, core_context());
  auto w = t.handle().create_window(testing::test_window_entry("main"));
  ASSERT_TRUE(w);
  std::vector<PhysicalSize> sizes;
  w->on_window_event([&](const WindowEvent& e) {
    if (const auto* r = std::get_if<window_event::Resized>(&e)) sizes.push_back(r->size);
  });
  // A resize from the backend and one through set_size both reach the listener, in that order.
  t.backend().window("main")->resize_to({1280, 800});
  ASSERT_TRUE(w->set_size({640, 480}));
  EXPECT_EQ(sizes, (std::vector<PhysicalSize>{{1280, 800}, {640, 480}}));
  EXPECT_EQ(ok(w->inner_size()), std::optional<PhysicalSize>(PhysicalSize{640, 480}));
}

}  // namespace
}  // namespace fw
