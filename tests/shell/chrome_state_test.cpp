/*
 * Checks the title-bar state that the main window's chrome view receives. chrome_state_json writes
 * a ChromeState as compact JSON with eight members in a fixed order, and chrome_state_script wraps
 * it in a call to a page hook. push_chrome_state gathers back, forward, loading, window state,
 * title and update stage. It evaluates the script in the chrome view only when the state differs
 * from the one last stored. track_loading, track_title and chrome_ready change the shared state
 * that the push reads, and chrome_navigate acts on the content view.
 */
#include "chrome/chrome_state.h"

#include <gtest/gtest.h>

#include <string>

#include "lib_fixture_test.h"

namespace kestrion::chrome {
namespace {

using testing::BareApp;

// Members left unset come out false. platform is not set on the state here, yet it is written as
// macos.
TEST(ChromeStateJson, EightMembersInOrderWithoutWhitespace) {
  ChromeState state;
  state.back = true;
  state.fullscreen = true;
  state.title = "Tableau de bord";
  state.update = updater::Stage::Ready;
  EXPECT_EQ(chrome_state_json(state),
            R"({"back":true,"forward":false,"loading":false,"maximized":false,"fullscreen":true,)"
            R"("title":"Tableau de bord","platform":"macos","update":"ready"})");
}

TEST(ChromeStateJson, EscapesTheTitle) {
  struct Case {
    std::string title;
    std::string written;
  };
  for (const auto& c : std::vector<Case>{
           {"a\"b", R"("a\"b")"},
           {"a\\b", R"("a\\b")"},
           {"a\nb", R"("a\nb")"},
           {"\b\t\f\r", R"("\b\t\f\r")"},
           {std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
           {"Café — 日本", "\"Café — 日本\""},
           {"", R"("")"},
           {"</script>", R"("</script>")"},
       }) {
    ChromeState state;
    state.title = c.title;
    const auto json = chrome_state_json(state);
    // Each case is searched for together with its neighbouring members, so the whole written title
    // is checked, not just part of it.
    EXPECT_NE(json.find(",\"title\":" + c.written + ",\"platform\""), std::string::npos) << json;
  }
}

// The && guard makes the script do nothing on a page where the hook is not defined.
TEST(ChromeStateJson, ScriptCallsTheHookOnlyWhenDefined) {
  ChromeState state;
  EXPECT_EQ(chrome_state_script(state),
            "window.__kestrionChrome && window.__kestrionChrome(" + chrome_state_json(state) + ")");
}

class Push : public ::testing::Test {
 protected:
  // The main window is made only once app exists, so main stays empty until SetUp runs.
  void SetUp() override { main.emplace(app.main_window()); }
  void push(bool back = false, bool forward = false) {
    push_chrome_state(app.handle(), *main, back, forward);
  }
  const std::vector<std::string>& sent() const { return app.native_webview("chrome")->evaluated; }
  // The first '(' opens the hook call and the last character closes it. Starting at open+1 and
  // taking size-open-2 characters stops just before that last character, which leaves exactly the
  // JSON.
  std::string last_json() const {
    const std::string& script = sent().back();
    const auto open = script.find('(');
    return script.substr(open + 1, script.size() - open - 2);
  }
  BareApp app;
  std::optional<fw::Window> main;
};

// The second push finds the state equal to the stored one and sends nothing. The single push shows
// the default title and the idle update stage.
TEST_F(Push, TwoTicksWithNothingChangedSendOnce) {
  push();
  push();
  EXPECT_EQ(sent().size(), 1u);
  EXPECT_EQ(last_json(),
            R"({"back":false,"forward":false,"loading":false,"maximized":false,"fullscreen":false,)"
            R"("title":"Kestrion","platform":"macos","update":"idle"})");
}

// chrome_ready drops the stored state, so an unchanged state is sent again, word for word.
TEST_F(Push, ChromeReadyHasTheWholeStateSentAgain) {
  push();
  chrome_ready(app.handle());
  push();
  ASSERT_EQ(sent().size(), 2u);
  EXPECT_EQ(sent()[0], sent()[1]);
}

// Each of the nine pushes follows one change, ending with update moving from ready to approved.
// Every change is sent on its own; none are merged.
TEST_F(Push, EachFieldChangeIsSent) {
  push();
  push(true, false);
  push(true, true);
  app.chrome()->loading.store(true);
  push(true, true);
  app.native_window("main")->maximized = true;
  push(true, true);
  app.native_window("main")->fullscreen = true;
  push(true, true);
  track_title(app.handle(), "Page");
  push(true, true);
  app.stage_update("1.2.0");
  push(true, true);
  (*app.updates()->pending.lock())->approved = true;
  push(true, true);
  ASSERT_EQ(sent().size(), 9u);
  EXPECT_EQ(last_json(), R"({"back":true,"forward":true,"loading":true,"maximized":true,"fullscreen":true,)"
                         R"("title":"Page","platform":"macos","update":"approved"})");
}

// Failed state queries read as false, not as the values the native window holds.
TEST_F(Push, WindowThatCannotAnswerCountsAsNeitherMaximisedNorFullScreen) {
  app.native_window("main")->maximized = true;
  app.native_window("main")->fullscreen = true;
  app.native_window("main")->fail_state_queries = true;
  push();
  EXPECT_NE(last_json().find(R"("maximized":false,"fullscreen":false)"), std::string::npos);
}

TEST_F(Push, EmptyTitleIsSentEmpty) {
  track_title(app.handle(), "");
  push();
  EXPECT_NE(last_json().find(R"("title":"")"), std::string::npos);
}

// Parsing the sent JSON strictly gives back the original title, so the quotes, backslash, degree
// sign and newline all survive the escaping.
TEST_F(Push, TitleArrivesUnchangedThroughTheEscaping) {
  track_title(app.handle(), "Devis \"2025\" \\ n°1\nsuite");
  push();
  auto parsed = fw::parse_json_strict(last_json());
  ASSERT_TRUE(parsed);
  EXPECT_EQ((*parsed)["title"], "Devis \"2025\" \\ n°1\nsuite");
}

// With no chrome view the state is still stored. Once the view exists, the same state is not sent,
// while a change (back turning false) is.
TEST(PushWithoutTitleBar, StoresTheStateAsPushedAndDoesNotResendIt) {
  BareApp app;
  auto main = app.window("main");
  app.webview(main, "main");
  push_chrome_state(app.handle(), main, true, false);
  EXPECT_TRUE(app.chrome()->last_state.lock()->has_value());
  app.webview(main, "chrome");
  push_chrome_state(app.handle(), main, true, false);
  EXPECT_TRUE(app.native_webview("chrome")->evaluated.empty());
  push_chrome_state(app.handle(), main, false, false);
  EXPECT_EQ(app.native_webview("chrome")->evaluated.size(), 1u);
}

// Without update state, the update member falls back to idle.
TEST(PushWithoutUpdateState, SendsIdle) {
  BareApp app(/*with_update_state=*/false);
  auto main = app.main_window();
  push_chrome_state(app.handle(), main, false, false);
  ASSERT_EQ(app.native_webview("chrome")->evaluated.size(), 1u);
  EXPECT_NE(app.native_webview("chrome")->evaluated[0].find(R"("update":"idle")"), std::string::npos);
}

// The failed evaluation records nothing in evaluated, yet the state is stored, so the identical
// second push is skipped.
TEST_F(Push, AFailedEvaluationStillCountsAsPushed) {
  app.native_webview("chrome")->fail_eval = "gone";
  push();
  app.native_webview("chrome")->fail_eval.reset();
  push();
  EXPECT_TRUE(sent().empty());
}

// Started sets loading and Finished clears it, whatever the URL.
TEST(TrackLoading, FollowsStartedAndFinished) {
  BareApp app;
  track_loading(app.handle(), {fw::PageLoadKind::Started, "https://a.example/"});
  EXPECT_TRUE(app.chrome()->loading.load());
  track_loading(app.handle(), {fw::PageLoadKind::Finished, "https://other.example/"});
  EXPECT_FALSE(app.chrome()->loading.load());
}

// navigate_to fires both events before the second push, so loading is false at both pushes and
// only one script is sent.
TEST(TrackLoading, ALoadBetweenTwoTicksIsNotSeen) {
  BareApp app;
  auto main = app.main_window();
  push_chrome_state(app.handle(), main, false, false);
  app.native_webview("main")->navigate_to("app://localhost/next");  // Started then Finished
  push_chrome_state(app.handle(), main, false, false);
  EXPECT_EQ(app.native_webview("chrome")->evaluated.size(), 1u);
}

TEST(TrackTitle, SetsTheWindowTitleAndStoresIt) {
  BareApp app;
  app.main_window();
  track_title(app.handle(), "Factures");
  EXPECT_EQ(app.native_window("main")->current_title, "Factures");
  EXPECT_EQ(*app.chrome()->title.lock(), "Factures");
}

TEST(TrackTitle, WithoutTheWindowOnlyStores) {
  BareApp app;
  track_title(app.handle(), "Factures");
  EXPECT_EQ(*app.chrome()->title.lock(), "Factures");
}

// chrome_navigate's work runs on the backend's queue, hence run_until_idle before checking. Back
// moves the history one step, and focus goes to the content, not to the bar.
TEST(ChromeNavigate, GoesBackAndFocusesTheContent) {
  BareApp app;
  app.main_window();
  auto* content = app.native_webview("main");
  ASSERT_TRUE(content->navigate_to("app://localhost/a"));
  ASSERT_TRUE(content->navigate_to("app://localhost/b"));
  const auto index = content->history_index;
  chrome_navigate(app.handle(), platform::NavAction::Back);
  app.backend().run_until_idle();
  EXPECT_EQ(content->history_index, index - 1);
  EXPECT_EQ(content->focus_requests, 1);
  EXPECT_EQ(app.native_webview("chrome")->focus_requests, 0);
}

// With only the chrome view present, no reload is aimed at it and nothing gets focus.
TEST(ChromeNavigate, WithoutTheContentDoesNothing) {
  BareApp app;
  auto main = app.window("main");
  app.webview(main, "chrome");
  chrome_navigate(app.handle(), platform::NavAction::Reload);
  EXPECT_EQ(app.native_webview("chrome")->platform_view.reloads, 0);
  EXPECT_EQ(app.native_webview("chrome")->focus_requests, 0);
}

}  // namespace
}  // namespace kestrion::chrome
