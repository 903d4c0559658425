/*
 * Tests dispatch_command: which command names it takes, that each shell command runs only when
 * called from its own web view with that view's own page committed, and what each command does to
 * the in-memory windows, web views, chrome state and update state. The `dispatch` helper builds an
 * InvokeCall whose responder writes into a shared slot, so a test can see whether the dispatcher
 * answered before the call is released. The fixture makes the window "main" with the web views
 * "chrome" and "main", plus a details window "mise-a-jour" with a web view of the same label.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "lib/dispatcher.h"
#include "lib_fixture_test.h"

namespace kestrion::lib {
namespace {

using testing::BareApp;
using testing::LogCapture;

// Log target of the updater, used to check that a refused command leaves no updater record.
constexpr std::string_view UPDATER = "kestrion_desktop_lib::updater";

struct Answer {
  bool handled = false;
  // Stays empty when the dispatcher returns without calling the responder.
  std::optional<std::pair<bool, std::string>> reply;  // (ok, text), when answered
};

// The document each web view shows when its own page runs in it.
std::string own_page(std::string_view label) {
  // Labels other than these two, such as "main", get the hosted application's page.
  if (label == "chrome") return "kestrion-chrome://localhost/";
  if (label == "mise-a-jour") return "kestrion-chrome://localhost/mise-a-jour";
  return "https://app.kestrion.example/";
}

// The reply as the dispatcher left it, before the call is released (the framework answers
// an unhandled call itself). The caller's committed document is its own page unless `page`
// names another.
Answer dispatch(const fw::WebView& caller, std::string command, fw::Json payload = fw::Json::object(),
                std::optional<std::string> page = std::nullopt) {
  // Shared so the responder's copy of the lambda can write into the same slot that is read back
  // after dispatch.
  auto reply = std::make_shared<std::optional<std::pair<bool, std::string>>>();
  // A page that fails to parse gives a caller that is not local and has no page URL.
  auto url = weburl::Url::parse(page.value_or(own_page(caller.label())));
  fw::InvokeCall call{
      .command = std::move(command),
      .webview = caller,
      .payload = std::move(payload),
      .caller = fw::CallerContext{.window_label = "",
                                  .webview_label = caller.label(),
                                  .local = url && url->scheme() == "kestrion-chrome",
                                  .page_url = url ? std::optional(std::move(*url)) : std::nullopt},
      .responder = fw::InvokeResponder([reply](bool ok, std::string text) {
        *reply = {ok, std::move(text)};
      }),
  };
  Answer answer;
  // The reply is read after dispatch returns, so only answers given synchronously are seen.
  answer.handled = dispatch_command(call);
  answer.reply = *reply;
  return answer;
}

// Success carrying the JSON text null, the answer of commands that return nothing.
const std::pair<bool, std::string> NULL_ANSWER{true, "null"};

class Dispatcher : public ::testing::Test {
 protected:
  // main_window creates "main" with its "chrome" and "main" views; content and title_bar are
  // looked up from the handle by label.
  void SetUp() override {
    main = app.main_window();
    content = *app.handle().get_webview("main");
    title_bar = *app.handle().get_webview("chrome");
    auto details_window = app.window("mise-a-jour");
    details = app.webview(details_window, "mise-a-jour");
  }
  BareApp app;
  std::optional<fw::Window> main;
  // Optional because they can only be filled once SetUp has built the app.
  std::optional<fw::WebView> content, title_bar, details;
};

// Case changes, surrounding whitespace, a missing or extra suffix, a trailing newline, a
// plugin-style name and the empty string must all fall through to the framework, without a reply
// and without reaching the main window.
TEST_F(Dispatcher, LeavesNamesThatAreNotExactlyACommandUnhandled) {
  auto main_requests = testing::count_close_requests(*main);
  for (const char* name : {"Chrome_back", "CHROME_CLOSE", "chrome_back ", " chrome_back", "chrome_", "chrome",
                           "chrome_backs", "update_stag", "update_stage\n", "plugin:opener|open_url", ""}) {
    SCOPED_TRACE(name);
    auto answer = dispatch(*title_bar, name);
    EXPECT_FALSE(answer.handled);
    EXPECT_FALSE(answer.reply.has_value());
  }
  EXPECT_EQ(*main_requests, 0);
}

// chrome_close is placed at the end of the first list, since it asks the main window to close and
// the window commands listed before it act on that window.
TEST_F(Dispatcher, AnswersEachOfTheSixteenCommandsOnceToItsPage) {
  for (const char* name :
       {"chrome_back", "chrome_forward", "chrome_reload", "chrome_minimize", "chrome_toggle_maximize",
        "chrome_start_drag", "chrome_ready", "update_stage", "update_approve", "update_postpone",
        "update_version", "update_unapprove", "update_open_details", "chrome_close"}) {
    SCOPED_TRACE(name);
    auto answer = dispatch(*title_bar, name);
    EXPECT_TRUE(answer.handled);
    ASSERT_TRUE(answer.reply.has_value());
    EXPECT_TRUE(answer.reply->first);
  }
  for (const char* name :
       {"update_version", "update_unapprove", "update_install_now", "update_close_details"}) {
    SCOPED_TRACE(name);
    auto answer = dispatch(*details, name);
    EXPECT_TRUE(answer.handled);
    ASSERT_TRUE(answer.reply.has_value());
    EXPECT_TRUE(answer.reply->first);
  }
}

// Who calls: a web view and the document it has committed.
struct Caller {
  const char* view;
  const char* page;  // nullptr: the view's own page
};

// An update is staged first so the update commands have a pending update they could change.
TEST_F(Dispatcher, TheShellsCommandsAnswerOnlyTheirOwnPageInItsOwnView) {
  app.stage_update("1.2.0");
  auto main_requests = testing::count_close_requests(*main);
  // Each entry is either the wrong view or the right view with a page whose scheme, host or path
  // differs from that view's own page.
  const Caller strangers[] = {
      {"main", nullptr},                                            // a hosted page
      {"main", "kestrion-chrome://localhost/"},                     // the title-bar page elsewhere
      {"chrome", "https://app.kestrion.example/"},                  // the title bar's view, another page
      {"chrome", "kestrion-chrome://localhost/mise-a-jour"},        // the details page there
      {"chrome", "kestrion-chrome://elsewhere/"},                   // another host of the scheme
      {"mise-a-jour", "kestrion-chrome://localhost/"},              // the title-bar page in the details view
      {"mise-a-jour", "https://app.kestrion.example/mise-a-jour"},  // the details path, another scheme
  };
  const char* title_bar_commands[] = {
      "chrome_close", "chrome_minimize", "chrome_start_drag", "chrome_back",     "chrome_toggle_maximize",
      "chrome_ready", "update_stage",    "update_approve",    "update_postpone", "update_open_details"};
  const char* details_commands[] = {"update_install_now", "update_close_details"};
  const char* either_commands[] = {"update_version", "update_unapprove"};
  auto views = std::map<std::string, fw::WebView>{
      {"main", *content}, {"chrome", *title_bar}, {"mise-a-jour", *details}};
  // A refusal still counts as handled, and its reply names the command.
  auto refused = [&](const Caller& caller, const char* name) {
    SCOPED_TRACE(std::string(caller.view) + " " + (caller.page ? caller.page : "own page") + " " + name);
    auto answer = dispatch(views.at(caller.view), name, fw::Json::object(),
                           caller.page ? std::optional<std::string>(caller.page) : std::nullopt);
    EXPECT_TRUE(answer.handled);
    EXPECT_EQ(answer.reply, (std::pair<bool, std::string>{
                                false, std::string("command ") + name + " not allowed from this page"}));
  };
  LogCapture log;
  for (const auto& caller : strangers) {
    for (const char* name : title_bar_commands) refused(caller, name);
    for (const char* name : details_commands) refused(caller, name);
    for (const char* name : either_commands) refused(caller, name);
  }
  // A view's own page is refused for the other view's commands: details may not run title-bar
  // commands, and the title bar may not run details commands.
  for (const char* name : title_bar_commands) refused({"mise-a-jour", nullptr}, name);
  for (const char* name : details_commands) refused({"chrome", nullptr}, name);
  // Lets any queued work run, so an action that was wrongly scheduled would show up in the checks
  // below.
  app.backend().run_until_idle();
  // Nothing happened, and each refusal is in the log once.
  EXPECT_EQ(*main_requests, 0);
  EXPECT_FALSE(app.native_window("main")->minimized);
  EXPECT_EQ(app.native_window("main")->drags, 0);
  EXPECT_FALSE((*app.updates()->pending.lock())->approved);
  EXPECT_FALSE(app.updates()->postponed.load());
  EXPECT_FALSE(app.updates()->install_now.load());
  EXPECT_TRUE(app.handle().get_window("mise-a-jour").has_value());
  // Each refusal is logged once: 7 strangers × 14 commands (10 + 2 + 2) + 10 + 2 = 110 records.
  EXPECT_EQ(log.at("kestrion_desktop_lib::lib").size(), std::size(strangers) * 14 + 10 + 2);
}

TEST_F(Dispatcher, ChromeBackIgnoresThePayload) {
  auto* native = app.native_webview("main");
  ASSERT_TRUE(native->navigate_to("app://localhost/a"));
  ASSERT_TRUE(native->navigate_to("app://localhost/b"));
  ASSERT_TRUE(native->navigate_to("app://localhost/c"));
  // Three navigations leave two pages to go back to.
  const auto index = native->history_index;
  EXPECT_EQ(dispatch(*title_bar, "chrome_back").reply, NULL_ANSWER);
  EXPECT_EQ(dispatch(*title_bar, "chrome_back", fw::Json{{"steps", 5}, {"url", "x"}}).reply, NULL_ANSWER);
  app.backend().run_until_idle();
  // Each call goes back one entry, even the one whose payload asks for 5 steps, and each call asks
  // for focus on the content.
  EXPECT_EQ(native->history_index, index - 2);
  EXPECT_EQ(native->focus_requests, 2);
}

TEST_F(Dispatcher, ChromeBackWithNoHistoryStillFocusesTheContent) {
  LogCapture log;
  EXPECT_EQ(dispatch(*title_bar, "chrome_back").reply, NULL_ANSWER);
  EXPECT_EQ(app.native_webview("main")->focus_requests, 1);
  // Going back with no history is not logged.
  EXPECT_TRUE(log->records().empty());
}

TEST_F(Dispatcher, ChromeCloseFromTheTitleBarAsksTheMainWindowToClose) {
  auto requests = testing::count_close_requests(*main);
  EXPECT_EQ(dispatch(*title_bar, "chrome_close").reply, NULL_ANSWER);
  EXPECT_EQ(*requests, 1);
  // With no staged update the close request is not intercepted, so the window is destroyed.
  EXPECT_FALSE(app.handle().get_window("main").has_value());  // nothing staged: it closed
}

TEST_F(Dispatcher, MinimiseAndDrag) {
  EXPECT_EQ(dispatch(*title_bar, "chrome_minimize").reply, NULL_ANSWER);
  EXPECT_TRUE(app.native_window("main")->minimized);
  EXPECT_EQ(dispatch(*title_bar, "chrome_start_drag").reply, NULL_ANSWER);
  EXPECT_EQ(app.native_window("main")->drags, 1);
}

// `expected` is the maximized state after the toggle; `question_fails` makes the backend's query
// of the window state fail.
struct MaximizeCase {
  const char* name;
  bool maximized;
  bool question_fails;
  bool expected;
};

class ToggleMaximize : public Dispatcher, public ::testing::WithParamInterface<MaximizeCase> {};

TEST_P(ToggleMaximize, RestoresOrMaximises) {
  auto* native = app.native_window("main");
  // The "questionFails" case expects maximizing when the current state can't be read.
  native->maximized = GetParam().maximized;
  native->fail_state_queries = GetParam().question_fails;
  EXPECT_EQ(dispatch(*title_bar, "chrome_toggle_maximize").reply, NULL_ANSWER);
  EXPECT_EQ(native->maximized, GetParam().expected);
}

// Names each instance after its case, e.g.
// States/ToggleMaximize.RestoresOrMaximises/questionFails.
INSTANTIATE_TEST_SUITE_P(States, ToggleMaximize,
                         ::testing::Values(MaximizeCase{"maximised", true, false, false},
                                           MaximizeCase{"restored", false, false, true},
                                           MaximizeCase{"questionFails", false, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A state that is present but empty is stored first, so the check shows chrome_ready reset it to
// none rather than leaving it as it was.
TEST_F(Dispatcher, ChromeReadyClearsTheLastPushedState) {
  *app.chrome()->last_state.lock() = chrome::ChromeState{};
  EXPECT_EQ(dispatch(*title_bar, "chrome_ready").reply, NULL_ANSWER);
  EXPECT_FALSE(app.chrome()->last_state.lock()->has_value());
}

TEST_F(Dispatcher, UpdateStageAnswersTheStageToTheTitleBarOnly) {
  app.stage_update("1.2.0");
  // The staged, downloaded update is answered as the JSON string "ready".
  EXPECT_EQ(dispatch(*title_bar, "update_stage").reply, (std::pair<bool, std::string>{true, "\"ready\""}));
  LogCapture log;
  for (const auto* caller : {&*content, &*details}) {
    EXPECT_EQ(dispatch(*caller, "update_stage").reply,
              (std::pair<bool, std::string>{false, "command update_stage not allowed from this page"}));
  }
  auto refusals = log.at("kestrion_desktop_lib::lib");
  ASSERT_EQ(refusals.size(), 2u);
  // The refusal log gives the calling view's label and its committed page.
  EXPECT_EQ(refusals[0].message,
            "commande update_stage refusée: appelée par la vue main (https://app.kestrion.example/)");
  EXPECT_EQ(refusals[1].message,
            "commande update_stage refusée: appelée par la vue mise-a-jour "
            "(kestrion-chrome://localhost/mise-a-jour)");
  EXPECT_EQ(refusals[0].level, fw::log::Level::Warn);
  EXPECT_TRUE(log.at(UPDATER).empty());
}

TEST_F(Dispatcher, UpdateApproveFromOtherWebViewsChangesNothing) {
  app.stage_update("1.2.0");
  // Only the title bar can approve; the pending update stays unapproved until it does.
  EXPECT_FALSE(dispatch(*content, "update_approve").reply->first);
  EXPECT_FALSE(dispatch(*details, "update_approve").reply->first);
  EXPECT_FALSE((*app.updates()->pending.lock())->approved);
  EXPECT_EQ(dispatch(*title_bar, "update_approve").reply, NULL_ANSWER);
  EXPECT_TRUE((*app.updates()->pending.lock())->approved);
}

TEST_F(Dispatcher, UpdateVersionAnswersTheStagedVersionOrNull) {
  // With nothing staged, the version is null rather than an error.
  EXPECT_EQ(dispatch(*details, "update_version").reply, NULL_ANSWER);
  app.stage_update("1.2.0-rc\"1");
  // The version is answered as JSON text, so the embedded quote comes back escaped: 1.2.0-rc"1
  // becomes "1.2.0-rc\"1".
  EXPECT_EQ(dispatch(*details, "update_version").reply,
            (std::pair<bool, std::string>{true, "\"1.2.0-rc\\\"1\""}));
  EXPECT_EQ(dispatch(*title_bar, "update_version").reply,
            (std::pair<bool, std::string>{true, "\"1.2.0-rc\\\"1\""}));
  EXPECT_FALSE(dispatch(*content, "update_version").reply->first);
}

// Neither the title bar nor the hosted page may install or close the details window, and neither
// call has side effects.
TEST_F(Dispatcher, DetailsOnlyCommandsRefuseOtherCallers) {
  app.stage_update("1.2.0");
  auto main_requests = testing::count_close_requests(*main);
  for (const auto* caller : {&*title_bar, &*content}) {
    EXPECT_FALSE(dispatch(*caller, "update_install_now").reply->first);
    EXPECT_FALSE(dispatch(*caller, "update_close_details").reply->first);
  }
  EXPECT_FALSE((*app.updates()->pending.lock())->approved);
  EXPECT_FALSE(app.updates()->install_now.load());
  EXPECT_TRUE(app.handle().get_window("mise-a-jour").has_value());
  EXPECT_EQ(*main_requests, 0);
}

TEST_F(Dispatcher, InstallNowFromTheDetailsWindowApprovesAndAsksBothWindowsToClose) {
  app.stage_update("1.2.0");
  auto main_requests = testing::count_close_requests(*main);
  // One command sets install_now, approves the pending update, closes the details window and sends
  // one close request to the main window.
  EXPECT_EQ(dispatch(*details, "update_install_now").reply, NULL_ANSWER);
  EXPECT_TRUE(app.updates()->install_now.load());
  EXPECT_TRUE((*app.updates()->pending.lock())->approved);
  EXPECT_FALSE(app.handle().get_window("mise-a-jour").has_value());  // no interception: closed at once
  EXPECT_EQ(*main_requests, 1);
}

TEST_F(Dispatcher, CloseDetailsFromTheDetailsWindowClosesIt) {
  EXPECT_EQ(dispatch(*details, "update_close_details").reply, NULL_ANSWER);
  // The native window is gone, not just hidden.
  EXPECT_EQ(app.native_window("mise-a-jour"), nullptr);
}

// Without a managed UpdateState, each command that reads it is handled but fails with the
// framework's missing-state text.
TEST(DispatcherWithoutUpdateState, RejectsTheUpdateCommandsThatNeedIt) {
  BareApp app(/*with_update_state=*/false);
  // The title-bar view sits in a window that is not "main", so no main window exists here.
  auto window = app.window("chrome-host");
  auto caller = app.webview(window, "chrome");
  auto details = app.webview(app.window("mise-a-jour"), "mise-a-jour");
  for (const char* name :
       {"update_stage", "update_approve", "update_postpone", "update_version", "update_unapprove"}) {
    SCOPED_TRACE(name);
    auto answer = dispatch(caller, name);
    EXPECT_TRUE(answer.handled);
    EXPECT_EQ(answer.reply, (std::pair<bool, std::string>{false, fw::missing_state(name, "state")}));
  }
  EXPECT_EQ(dispatch(details, "update_install_now").reply,
            (std::pair<bool, std::string>{false, fw::missing_state("update_install_now", "state")}));
  // Those that do not take the state still run.
  EXPECT_EQ(dispatch(caller, "update_open_details").reply, NULL_ANSWER);
  EXPECT_EQ(dispatch(details, "update_close_details").reply, NULL_ANSWER);
}

// With no window labelled "main", the window and navigation commands have nothing to act on, yet
// they still answer null instead of failing.
TEST(DispatcherWithoutMainWindow, WindowControlsAnswerNullAndDoNothing) {
  BareApp app;
  auto other = app.window("chrome-host");
  auto caller = app.webview(other, "chrome");
  for (const char* name : {"chrome_close", "chrome_minimize", "chrome_toggle_maximize", "chrome_start_drag",
                           "chrome_back", "chrome_forward", "chrome_reload"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(dispatch(caller, name).reply, NULL_ANSWER);
  }
  // The window that hosts the caller must not receive the actions meant for the main window.
  auto* native = app.native_window("chrome-host");
  ASSERT_NE(native, nullptr);
  EXPECT_EQ(native->close_requests, 0);
  EXPECT_FALSE(native->minimized || native->maximized);
  EXPECT_EQ(native->drags, 0);
}

}  // namespace
}  // namespace kestrion::lib
