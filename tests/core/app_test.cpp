/*
 * Drives the application core against the harness's in-memory backend. The test steps the UI loop
 * by hand with run_until_idle, drain_until and end_loop, and inspects the fake windows and
 * webviews the backend holds. The test's own thread acts as the UI thread: calls made from it run
 * at once, while the same calls from spawned threads are queued until the test drains the loop.
 * The tests cover the invoke key, managed state, posting, cross-thread queries and how they fail
 * once the loop ends, closing and quitting, navigation, download and new-window handlers, events,
 * menus, start-up order and what shutdown releases.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <set>
#include <stdexcept>
#include <thread>
#include <variant>

#include "harness.h"

namespace fw {
namespace {

using testing::core_context;
using testing::LogCapture;
using testing::MemoryApp;
using testing::open_view;
using testing::ready_within;
using testing::start_app;
using testing::test_window_entry;

// Every key character must appear in this set; the test checks only membership.
constexpr std::string_view Z85_ALPHABET =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

// The two builders must produce different keys. The built app's handle reports the key its builder
// already exposed, so the key is fixed before build.
TEST(InvokeKey, TwentyZ85CharactersNewForEachBuilder) {
  Builder a(std::make_unique<memory::MemoryBackend>());
  Builder b(std::make_unique<memory::MemoryBackend>());
  for (const std::string& key : {a.invoke_key(), b.invoke_key()}) {
    EXPECT_EQ(key.size(), 20u);
    EXPECT_TRUE(std::ranges::all_of(key, [](char c) {
      return Z85_ALPHABET.find(c) != std::string_view::npos;
    })) << key;
  }
  EXPECT_NE(a.invoke_key(), b.invoke_key());
  auto built = a.build(testing::core_context());
  ASSERT_TRUE(built);
  EXPECT_EQ(built->handle().invoke_key(), a.invoke_key());
}

// Managed state is looked up by type, so this plain struct gives the tests a distinct type to
// store.
struct Counter {
  int value = 0;
};

// On the handle, managing a type that is already managed returns false and keeps the first value
// (1, not 2). A type never managed reads as nullptr until it is added.
TEST(ManagedState, AppHandleKeepsTheFirstValue) {
  auto t = start_app([](Builder& b) { b.manage(std::make_shared<Counter>(Counter{1})); }, core_context());
  auto app = t.handle();
  EXPECT_FALSE(app.manage(std::make_shared<Counter>(Counter{2})));
  EXPECT_EQ(app.state<Counter>()->value, 1);
  EXPECT_EQ(app.state<std::string>(), nullptr);
  EXPECT_TRUE(app.manage(std::make_shared<std::string>("x")));
  EXPECT_EQ(*app.state<std::string>(), "x");
}

// On the Builder, a second registration of the same type aborts with a message containing already
// managed instead of returning false. The threadsafe style runs the death test in a fresh process,
// which matters because other tests in the binary start threads.
TEST(ManagedStateDeathTest, SecondRegistrationOnTheBuilderStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Builder b(std::make_unique<memory::MemoryBackend>());
        b.manage(std::make_shared<Counter>());
        b.manage(std::make_shared<Counter>());
      },
      "already managed");
}

// After end_loop, post returns false and the task is dropped, so ran stays at 1 even after another
// drain.
TEST(Posting, FailsOnceTheLoopHasEnded) {
  auto t = start_app({}, core_context());
  int ran = 0;
  ASSERT_TRUE(t.handle().post([&] { ++ran; }));
  t.backend().run_until_idle();
  EXPECT_EQ(ran, 1);
  t.backend().end_loop();
  EXPECT_FALSE(t.handle().post([&] { ++ran; }));
  t.backend().run_until_idle();
  EXPECT_EQ(ran, 1);
}

// The throwing task is caught and its message is logged at Error under the fw target. The task
// queued after it still runs in the same drain.
TEST(Posting, AThrowingTaskIsLoggedAndTheLoopGoesOn) {
  LogCapture logs;
  auto t = start_app({}, core_context());
  int ran = 0;
  ASSERT_TRUE(t.handle().post([] { throw std::runtime_error("task blew up"); }));
  ASSERT_TRUE(t.handle().post([&] { ++ran; }));
  t.backend().run_until_idle();
  EXPECT_EQ(ran, 1);
  EXPECT_TRUE(logs.contains(log::Level::Error, "fw", "task blew up"));
}

class ThreadedHandles : public ::testing::Test {
 protected:
  // Each test starts with an app and one window labelled main. mem_ points at the backend's fake
  // for that window, so tests can set what the platform reports and read what was done to it.
  void SetUp() override {
    app_ = start_app({}, core_context());
    auto w = app_.handle().create_window(test_window_entry("main"));
    ASSERT_TRUE(w);
    window_.emplace(*w);
    mem_ = app_.backend().window("main");
    ASSERT_NE(mem_, nullptr);
  }
  MemoryApp app_;
  std::optional<Window> window_;
  memory::MemoryWindow* mem_ = nullptr;
};

// The query on the other thread waits for this thread to run it. The test therefore drains the
// loop until the future is ready; calling get() first would wait on a task that only this thread
// can run.
TEST_F(ThreadedHandles, QueryFromAnotherThreadIsAnsweredByTheUiThread) {
  mem_->current_title = "from the UI thread";
  auto window = *window_;
  auto answer = std::async(std::launch::async, [window] { return window.title(); });
  ASSERT_TRUE(app_.backend().drain_until(
      [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  auto title = answer.get();
  ASSERT_TRUE(title);
  EXPECT_EQ(*title, "from the UI thread");
}

// With the loop already ended, the query must come back with an error. ready_within is asserted so
// that a hang fails the test instead of blocking it.
TEST_F(ThreadedHandles, QueryAfterTheLoopEndedFailsInsteadOfHanging) {
  app_.backend().end_loop();
  auto window = *window_;
  auto answer = std::async(std::launch::async, [window] { return window.is_maximized(); });
  ASSERT_TRUE(ready_within(answer));
  EXPECT_FALSE(answer.get().has_value());
}

TEST_F(ThreadedHandles, QueryWhoseTaskIsDroppedFailsInsteadOfHanging) {
  auto window = *window_;
  auto answer = std::async(std::launch::async, [window] { return window.inner_size(); });
  // Wait until the query is queued, then end the loop without running it.
  for (int i = 0; i < 20000 && app_.backend().pending_tasks() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Exactly one pending task means the query is queued and waiting. Ending the loop drops it
  // unrun, and the waiting caller must get an unavailable error whose message contains ended.
  ASSERT_EQ(app_.backend().pending_tasks(), 1u);
  app_.backend().end_loop();
  ASSERT_TRUE(ready_within(answer));
  auto result = answer.get();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, ErrorKind::unavailable) << result.error().message;
  EXPECT_NE(result.error().message.find("ended"), std::string::npos);
}

// From another thread, set_title and maximize return true as soon as they are queued, and the fake
// window is unchanged until the drain. After end_loop, the same kind of request returns false.
TEST_F(ThreadedHandles, RequestsFromAnotherThreadArePosted) {
  auto window = *window_;
  std::thread([window] {
    EXPECT_TRUE(window.set_title("posted"));
    EXPECT_TRUE(window.maximize());
  }).join();
  EXPECT_EQ(mem_->current_title, "");
  EXPECT_FALSE(mem_->maximized);
  app_.backend().run_until_idle();
  EXPECT_EQ(mem_->current_title, "posted");
  EXPECT_TRUE(mem_->maximized);
  app_.backend().end_loop();
  std::thread([window] { EXPECT_FALSE(window.minimize()); }).join();
}

// Creating windows or child views, setting the menu and adding window listeners are refused off
// the UI thread: the calls fail and the listener id is 0. The backend still has one window and no
// menu afterwards.
TEST_F(ThreadedHandles, UiThreadOnlyCallsRefuseOtherThreads) {
  auto app = app_.handle();
  auto window = *window_;
  std::thread([&] {
    EXPECT_FALSE(app.create_window(test_window_entry("second")));
    EXPECT_FALSE(window.add_child(WebViewBuilder("v", WebViewUrl{}), {}, {}));
    EXPECT_FALSE(app.set_menu(Menu{}));
    EXPECT_EQ(window.on_window_event([](const WindowEvent&) {}), 0u);
  }).join();
  EXPECT_EQ(app_.backend().windows().size(), 1u);
  EXPECT_EQ(app_.backend().menu(), nullptr);
}

// On the UI thread, the callback has already run when with_native returns, and it receives the
// backend's platform view for this webview.
TEST_F(ThreadedHandles, WithNativeRunsAtOnceOnTheUiThread) {
  auto view = window_->add_child(WebViewBuilder("main", WebViewUrl{}), {}, {});
  ASSERT_TRUE(view);
  bool ran = false;
  PlatformWebView* seen = nullptr;
  ASSERT_TRUE(view->with_native([&](PlatformWebView* p) {
    ran = true;
    seen = p;
  }));
  EXPECT_TRUE(ran);
  EXPECT_EQ(seen, &app_.backend().webview("main")->platform_view);

  // From another thread it is posted; once the loop has ended it fails and never runs.
  std::atomic<int> runs{0};
  auto v = *view;
  std::thread([&] { EXPECT_TRUE(v.with_native([&](PlatformWebView*) { ++runs; })); }).join();
  EXPECT_EQ(runs.load(), 0);
  app_.backend().run_until_idle();
  EXPECT_EQ(runs.load(), 1);
  app_.backend().end_loop();
  std::thread([&] { EXPECT_FALSE(v.with_native([&](PlatformWebView*) { ++runs; })); }).join();
  EXPECT_EQ(runs.load(), 1);
}

// eval and navigate from another thread succeed once the loop is drained. After close and a drain,
// eval fails on either thread and the app no longer finds the view by its label.
TEST_F(ThreadedHandles, EvalAndNavigateFailOnlyWhenTheViewOrLoopIsGone) {
  auto view = window_->add_child(WebViewBuilder("main", WebViewUrl{}), {}, {});
  ASSERT_TRUE(view);
  auto v = *view;
  std::thread([v] {
    EXPECT_TRUE(v.eval("one()"));
    EXPECT_TRUE(v.navigate("https://app.kestrion.example/"));
  }).join();
  app_.backend().run_until_idle();
  auto* mem = app_.backend().webview("main");
  EXPECT_EQ(mem->evaluated, std::vector<std::string>{"one()"});
  EXPECT_EQ(mem->url(), "https://app.kestrion.example/");
  ASSERT_TRUE(v.close());
  app_.backend().run_until_idle();
  EXPECT_FALSE(v.eval("two()"));
  std::thread([v] { EXPECT_FALSE(v.eval("three()")); }).join();
  EXPECT_FALSE(app_.handle().get_webview("main"));
}

// Sees every window event before the window's listeners do.
class EventRecorder final : public Component {
 public:
  explicit EventRecorder(std::vector<std::string>& log) : log_(log) {}
  std::string_view name() const override { return "recorder"; }
  void window_created(const Window& w) override { log_.push_back("created " + w.label()); }
  void window_event(const Window& w, const WindowEvent& e) override {
    // The log holds the event's variant index, so the close tests compare numbers: 2 for the close
    // request and 3 for the event that follows an allowed close.
    log_.push_back("component " + w.label() + " " + std::to_string(e.index()));
  }
  void exiting(const AppHandle&) override { log_.push_back("exiting"); }

 private:
  std::vector<std::string>& log_;
};

class CloseTest : public ::testing::Test {
 protected:
  // The listener logs every window event and calls prevent_close on a CloseRequested event when
  // prevent_ is set. The recorder component is called first, so each event appears as component,
  // then listener.
  void SetUp() override {
    app_ = start_app([this](Builder& b) { b.plugin(std::make_unique<EventRecorder>(log_)); }, core_context());
    auto w = app_.handle().create_window(test_window_entry("main"));
    ASSERT_TRUE(w);
    window_.emplace(*w);
    window_->on_window_event([this](const WindowEvent& e) {
      log_.push_back("listener " + std::to_string(e.index()));
      if (const auto* close = std::get_if<window_event::CloseRequested>(&e); close && prevent_)
        close->request->prevent_close();
    });
  }
  std::vector<std::string> log_;
  bool prevent_ = false;
  MemoryApp app_;
  std::optional<Window> window_;
};

// A prevented close still returns true. It counts once in close_prevented, the window stays, and
// draining must not request a quit.
TEST_F(CloseTest, PreventedCloseKeepsTheWindow) {
  prevent_ = true;
  ASSERT_TRUE(window_->close());
  auto* mem = app_.backend().window("main");
  ASSERT_NE(mem, nullptr);
  EXPECT_EQ(mem->close_prevented, 1);
  EXPECT_TRUE(app_.handle().get_window("main"));
  EXPECT_EQ(log_, (std::vector<std::string>{"created main", "component main 2", "listener 2"}));
  app_.backend().run_until_idle();
  EXPECT_FALSE(app_.backend().quit_requested());
}

// An allowed close sends events 2 and 3 through both observers and removes the window, after which
// the old handle's queries fail. As main was the only window, draining quits with code 0, the
// component's exiting call is logged last, and posting then fails.
TEST_F(CloseTest, AllowedCloseDestroysAndTheLastWindowEndsTheApp) {
  ASSERT_TRUE(window_->close());
  EXPECT_EQ(log_, (std::vector<std::string>{"created main", "component main 2", "listener 2",
                                            "component main 3", "listener 3"}));
  EXPECT_FALSE(app_.handle().get_window("main"));
  EXPECT_FALSE(window_->title());  // the handle outlives its window and says so
  app_.backend().run_until_idle();
  EXPECT_EQ(app_.backend().quit_code(), std::optional<int>(0));
  EXPECT_EQ(log_.back(), "exiting");
  EXPECT_FALSE(app_.handle().post([] {}));
}

// With main still open, closing the second window removes only that window and no quit is
// requested.
TEST_F(CloseTest, ClosingOneOfTwoWindowsKeepsTheAppRunning) {
  ASSERT_TRUE(app_.handle().create_window(test_window_entry("mise-a-jour")));
  ASSERT_TRUE(app_.handle().get_window("mise-a-jour")->close());
  app_.backend().run_until_idle();
  EXPECT_FALSE(app_.backend().quit_requested());
  EXPECT_TRUE(app_.handle().get_window("main"));
  EXPECT_EQ(app_.backend().window("mise-a-jour"), nullptr);
}

// A second window or view with a label already in use is refused, and webviews() lists views in
// creation order. Destroying the window invalidates its view handles, which then fail eval and
// report no window.
TEST(Windows, LabelsAreUniqueAndViewsGoWithTheirWindow) {
  auto t = start_app({}, core_context());
  auto w = t.handle().create_window(test_window_entry("main"));
  ASSERT_TRUE(w);
  EXPECT_FALSE(t.handle().create_window(test_window_entry("main")));
  ASSERT_TRUE(w->add_child(WebViewBuilder("chrome", WebViewUrl{}), {}, {}));
  ASSERT_TRUE(w->add_child(WebViewBuilder("content", WebViewUrl{}), {}, {}));
  EXPECT_FALSE(w->add_child(WebViewBuilder("chrome", WebViewUrl{}), {}, {}));
  auto views = w->webviews();
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(views[0].label(), "chrome");
  EXPECT_EQ(views[1].window()->label(), "main");
  ASSERT_TRUE(w->destroy());
  EXPECT_FALSE(t.handle().get_webview("chrome"));
  EXPECT_FALSE(views[0].eval("x"));
  EXPECT_FALSE(views[0].window());
}

// The backend's failure text becomes the error message, and nothing is registered under the label.
TEST(Windows, BackendFailureIsAnError) {
  auto t = start_app({}, core_context());
  t.backend().fail_create_window = "no display";
  auto w = t.handle().create_window(test_window_entry("main"));
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().message, "no display");
  EXPECT_FALSE(t.handle().get_window("main"));
}

TEST(Navigation, HandlersGetParsedUrlsAndTheView) {
  std::vector<std::string> navigations, loads, titles;
  auto t = start_app({}, core_context());
  auto view =
      open_view(t, "main",
                WebViewBuilder("main", WebViewUrl{WebViewUrl::Kind::App, "index.html"})
                    .on_navigation([&](const weburl::Url& url) {
                      navigations.push_back(url.href());
                      return url.host() != std::optional<std::string_view>("blocked.example");
                    })
                    .on_page_load([&](const WebView& v, const PageLoadEvent& e) {
                      loads.push_back(v.label() +
                                      (e.kind == PageLoadKind::Started ? " started " : " finished ") + e.url);
                    })
                    .on_document_title_changed(
                        [&](const WebView&, const std::string& title) { titles.push_back(title); }));
  ASSERT_TRUE(view);
  auto* mem = t.backend().webview("main");
  EXPECT_TRUE(mem->navigate_to("https://app.kestrion.example/a"));
  EXPECT_FALSE(mem->navigate_to("https://blocked.example/"));
  EXPECT_EQ(mem->url(), "https://app.kestrion.example/a");
  EXPECT_FALSE(mem->navigate_to("http://[not-a-host/"));  // unparsable: refused before the handler
  EXPECT_EQ(navigations,
            (std::vector<std::string>{"app://localhost/index.html", "https://app.kestrion.example/a",
                                      "https://blocked.example/"}));
  EXPECT_EQ(loads, (std::vector<std::string>{"main started app://localhost/index.html",
                                             "main finished app://localhost/index.html",
                                             "main started https://app.kestrion.example/a",
                                             "main finished https://app.kestrion.example/a"}));
  mem->set_document_title("Hello");
  EXPECT_EQ(titles, std::vector<std::string>{"Hello"});
}

// With no handlers set, any parsable URL is navigated to, new-window requests are denied and
// downloads go ahead.
TEST(Navigation, DefaultsAllowNavigationDenyNewWindowsAllowDownloads) {
  auto t = start_app({}, core_context());
  ASSERT_TRUE(open_view(t, "main"));
  auto* mem = t.backend().webview("main");
  EXPECT_TRUE(mem->navigate_to("https://anything.example/"));
  EXPECT_FALSE(mem->navigate_to("not a url"));
  EXPECT_FALSE(mem->request_new_window("https://anything.example/"));
  DownloadEvent d;
  d.url = "https://anything.example/file";
  EXPECT_TRUE(mem->start_download(d));
}

// The new-window handler allows only https, and the unparsable URL is refused without calling it.
// The download handler rewrites destination and returns false to cancel, and the rewrite is
// visible in the caller's DownloadEvent.
TEST(Navigation, NewWindowAndDownloadHandlers) {
  std::vector<std::string> asked;
  auto t = start_app({}, core_context());
  ASSERT_TRUE(open_view(t, "main",
                        WebViewBuilder("main", WebViewUrl{})
                            .on_new_window([&](const weburl::Url& url, const NewWindowFeatures&) {
                              asked.push_back(url.href());
                              return url.scheme() == "https" ? NewWindowResponse::Allow
                                                             : NewWindowResponse::Deny;
                            })
                            .on_download([](const WebView&, DownloadEvent& e) {
                              e.destination = "/tmp/renamed";
                              return false;
                            })));
  auto* mem = t.backend().webview("main");
  EXPECT_TRUE(mem->request_new_window("https://ok.example/"));
  EXPECT_FALSE(mem->request_new_window("http://ok.example/"));
  EXPECT_FALSE(mem->request_new_window("::::"));
  EXPECT_EQ(asked, (std::vector<std::string>{"https://ok.example/", "http://ok.example/"}));
  DownloadEvent d;
  EXPECT_FALSE(mem->start_download(d));
  EXPECT_EQ(d.destination, "/tmp/renamed");
}

// An exception from the navigation handler counts as a refusal and is logged at Error under fw.
TEST(Navigation, AThrowingHandlerRefusesAndIsLogged) {
  LogCapture logs;
  auto t = start_app({}, core_context());
  ASSERT_TRUE(
      open_view(t, "main", WebViewBuilder("main", WebViewUrl{}).on_navigation([](const weburl::Url&) -> bool {
        throw std::runtime_error("policy crashed");
      })));
  EXPECT_FALSE(t.backend().webview("main")->navigate_to("https://x.example/"));
  EXPECT_TRUE(logs.contains(log::Level::Error, "fw", "policy crashed"));
}

// An emit on the UI thread calls the listener at once, while the emit from another thread is
// queued, so only one payload is seen before the drain. Payloads arrive as compact JSON text, and
// after unlisten that listener is not called again.
TEST(Events, ListenersRunOnTheUiThreadWithJsonText) {
  auto t = start_app({}, core_context());
  auto app = t.handle();
  std::vector<std::string> got;
  const EventId id = app.listen("deep-link://new-url", [&](const Event& e) {
    EXPECT_TRUE(app.on_ui_thread());
    got.push_back(e.name + " " + e.payload);
  });
  app.listen("other", [&](const Event&) { got.push_back("other"); });
  ASSERT_TRUE(app.emit("deep-link://new-url", Json::array({"kestrion://x"})));
  std::thread([app] { EXPECT_TRUE(app.emit("deep-link://new-url", Json{{"a", 1}})); }).join();
  EXPECT_EQ(got.size(), 1u);
  t.backend().run_until_idle();
  EXPECT_EQ(got, (std::vector<std::string>{R"(deep-link://new-url ["kestrion://x"])",
                                           R"(deep-link://new-url {"a":1})"}));
  app.unlisten(id);
  ASSERT_TRUE(app.emit("deep-link://new-url", Json()));
  EXPECT_EQ(got.size(), 2u);
}

// Activating a known item id calls the handler with that id, and an unknown id returns false. When
// the backend's set_menu fails, set_menu on the handle fails too.
TEST(Menu, ActivationReachesTheHandler) {
  auto t = start_app({}, core_context());
  auto app = t.handle();
  std::vector<std::string> ids;
  app.on_menu_event([&](const AppHandle&, const std::string& id) { ids.push_back(id); });
  Menu menu;
  menu.submenus.push_back(
      Submenu{"Navigation", {MenuItem{"nav.back", "Back", "CmdOrCtrl+[", true}, PredefinedItem::Quit}});
  ASSERT_TRUE(app.set_menu(menu));
  EXPECT_TRUE(t.backend().activate_menu_item("nav.back"));
  EXPECT_FALSE(t.backend().activate_menu_item("nav.nowhere"));
  EXPECT_EQ(ids, std::vector<std::string>{"nav.back"});
  t.backend().fail_set_menu = "menu refused";
  EXPECT_FALSE(app.set_menu(menu));
}

// The window marked create is open before setup runs, with a webview under the same label. Setup's
// error is logged with the prefix Failed to setup app and ends the app with quit code 1.
TEST(Start, SetupRunsOnceAfterConfiguredWindowsAndItsFailureEndsWithOne) {
  LogCapture logs;
  auto ctx = testing::core_context();
  ctx.config.windows.push_back(test_window_entry("auto"));
  ctx.config.windows.back().create = true;
  std::vector<std::string> seen;
  auto t = start_app(
      [&](Builder& b) {
        b.setup([&](App& app) -> Status {
          seen.push_back(app.handle().get_window("auto") ? "window present" : "window missing");
          seen.push_back(app.handle().get_webview("auto") ? "view present" : "view missing");
          return error("boom");
        });
      },
      ctx);
  EXPECT_EQ(seen, (std::vector<std::string>{"window present", "view present"}));
  EXPECT_TRUE(logs.contains(log::Level::Error, "fw", "Failed to setup app: boom"));
  EXPECT_EQ(t.backend().quit_code(), std::optional<int>(1));
}

class FailingComponent final : public Component {
 public:
  std::string_view name() const override { return "failing"; }
  // settings is the JSON stored under the component's name in config.plugins. With x set to 3 the
  // message reads bad setting 3.
  Status initialize(const AppHandle&, const Json* settings) override {
    if (settings == nullptr) return error("no settings");
    return error("bad setting {}", settings->value("x", 0));
  }
};

// An initialize error makes build fail, and the message is prefixed with component and the
// component's name.
TEST(Start, ComponentInitialisationErrorStopsTheBuild) {
  auto ctx = testing::core_context();
  ctx.config.plugins["failing"] = Json{{"x", 3}};
  Builder b(std::make_unique<memory::MemoryBackend>());
  b.plugin(std::make_unique<FailingComponent>());
  auto app = b.build(std::move(ctx));
  ASSERT_FALSE(app);
  EXPECT_EQ(app.error().message, "component failing: bad setting 3");
}

// Records the life-cycle calls of all instances in one list.
class RecordingComponent final : public Component {
 public:
  RecordingComponent(std::string name, std::vector<std::string>& calls)
      : name_(std::move(name)), calls_(calls) {}
  std::string_view name() const override { return name_; }
  void before_initialize(const AppHandle&) override { calls_.push_back("before_initialize " + name_); }
  Status initialize(const AppHandle&, const Json*) override {
    calls_.push_back("initialize " + name_);
    return {};
  }
  void before_run(const AppHandle&) override { calls_.push_back("before_run " + name_); }

 private:
  std::string name_;
  std::vector<std::string>& calls_;
};

// A component that may end the process before anything opens a file (a later launch that
// hands over) gets its turn before every component's initialisation.
TEST(Start, EveryComponentIsAskedBeforeAnyIsInitialised) {
  // Two components show the order: every before_initialize, then every initialize, then every
  // before_run once run() is called, each phase in registration order.
  std::vector<std::string> calls;
  Builder b(std::make_unique<memory::MemoryBackend>());
  b.plugin(std::make_unique<RecordingComponent>("one", calls))
      .plugin(std::make_unique<RecordingComponent>("two", calls));
  auto app = b.build(testing::core_context());
  ASSERT_TRUE(app) << app.error().message;
  app->run();
  EXPECT_EQ(calls,
            (std::vector<std::string>{"before_initialize one", "before_initialize two", "initialize one",
                                      "initialize two", "before_run one", "before_run two"}));
}

// Scheme names are checked when build runs, not when registered: app, a name with a space and
// capitals, and the empty name each make build fail.
TEST(Start, SchemesAreCheckedAtBuild) {
  for (const char* bad : {"app", "Bad Scheme", ""}) {
    Builder b(std::make_unique<memory::MemoryBackend>());
    b.register_asynchronous_uri_scheme_protocol(
        bad, [](const UriSchemeContext&, UriSchemeRequest, UriSchemeResponder) {});
    EXPECT_FALSE(b.build(testing::core_context())) << bad;
  }
}

// The page-load handler, the event listener and the hour-long timer task each hold the token and
// an app handle. Once the test app leaves scope the token must be expired, so all three are
// destroyed with the app even though they hold handles to it.
TEST(Shutdown, ReleasesWhatHandlersHold) {
  std::weak_ptr<int> held;
  {
    auto t = start_app({}, core_context());
    auto token = std::make_shared<int>(7);
    held = token;
    auto app = t.handle();
    ASSERT_TRUE(open_view(
        t, "main",
        WebViewBuilder("main", WebViewUrl{}).on_page_load([token, app](const WebView&, const PageLoadEvent&) {
        })));
    app.listen("e", [token, app](const Event&) {});
    t.handle().runtime().spawn_after(std::chrono::hours(1), [token, app] {});
  }
  EXPECT_TRUE(held.expired());
}

}  // namespace
}  // namespace fw
