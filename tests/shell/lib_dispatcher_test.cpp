#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "lib/dispatcher.h"
#include "lib_fixture_test.h"

namespace kestrion::lib {
namespace {

using testing::BareApp;
using testing::LogCapture;

constexpr std::string_view UPDATER = "kestrion_desktop_lib::updater";

struct Answer {
  bool handled = false;
  std::optional<std::pair<bool, std::string>> reply;  // (ok, text), when answered
};

// The reply as the dispatcher left it, before the call is released (the framework answers
// an unhandled call itself).
Answer dispatch(const fw::WebView& caller, std::string command, fw::Json payload = fw::Json::object()) {
  auto reply = std::make_shared<std::optional<std::pair<bool, std::string>>>();
  fw::InvokeCall call{
      .command = std::move(command),
      .webview = caller,
      .payload = std::move(payload),
      .caller =
          fw::CallerContext{
              .window_label = "", .webview_label = caller.label(), .local = true, .page_url = {}},
      .responder = fw::InvokeResponder([reply](bool ok, std::string text) {
        *reply = {ok, std::move(text)};
      }),
  };
  Answer answer;
  answer.handled = dispatch_command(call);
  answer.reply = *reply;
  return answer;
}

const std::pair<bool, std::string> NULL_ANSWER{true, "null"};

class Dispatcher : public ::testing::Test {
 protected:
  void SetUp() override {
    main = app.main_window();
    content = *app.handle().get_webview("main");
    title_bar = *app.handle().get_webview("chrome");
    auto details_window = app.window("mise-a-jour");
    details = app.webview(details_window, "mise-a-jour");
  }
  BareApp app;
  std::optional<fw::Window> main;
  std::optional<fw::WebView> content, title_bar, details;
};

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

TEST_F(Dispatcher, AnswersEachOfTheSixteenCommandsOnce) {
  for (const char* name :
       {"chrome_back", "chrome_forward", "chrome_reload", "chrome_minimize", "chrome_toggle_maximize",
        "chrome_start_drag", "chrome_ready", "update_stage", "update_approve", "update_postpone",
        "update_version", "update_unapprove", "update_open_details", "update_install_now",
        "update_close_details", "chrome_close"}) {
    SCOPED_TRACE(name);
    auto answer = dispatch(*title_bar, name);
    EXPECT_TRUE(answer.handled);
    ASSERT_TRUE(answer.reply.has_value());
    EXPECT_TRUE(answer.reply->first);
  }
}

TEST_F(Dispatcher, ChromeBackIgnoresThePayload) {
  auto* native = app.native_webview("main");
  ASSERT_TRUE(native->navigate_to("app://localhost/a"));
  ASSERT_TRUE(native->navigate_to("app://localhost/b"));
  ASSERT_TRUE(native->navigate_to("app://localhost/c"));
  const auto index = native->history_index;
  EXPECT_EQ(dispatch(*title_bar, "chrome_back").reply, NULL_ANSWER);
  EXPECT_EQ(dispatch(*title_bar, "chrome_back", fw::Json{{"steps", 5}, {"url", "x"}}).reply, NULL_ANSWER);
  app.backend().run_until_idle();
  EXPECT_EQ(native->history_index, index - 2);
  EXPECT_EQ(native->focus_requests, 2);
}

TEST_F(Dispatcher, ChromeBackWithNoHistoryStillFocusesTheContent) {
  LogCapture log;
  EXPECT_EQ(dispatch(*title_bar, "chrome_back").reply, NULL_ANSWER);
  EXPECT_EQ(app.native_webview("main")->focus_requests, 1);
  EXPECT_TRUE(log->records().empty());
}

TEST_F(Dispatcher, ChromeCloseFromTheContentAsksTheMainWindowToClose) {
  auto requests = testing::count_close_requests(*main);
  EXPECT_EQ(dispatch(*content, "chrome_close").reply, NULL_ANSWER);
  EXPECT_EQ(*requests, 1);
  EXPECT_FALSE(app.handle().get_window("main").has_value());  // nothing staged: it closed
}

TEST_F(Dispatcher, MinimiseAndDrag) {
  EXPECT_EQ(dispatch(*title_bar, "chrome_minimize").reply, NULL_ANSWER);
  EXPECT_TRUE(app.native_window("main")->minimized);
  EXPECT_EQ(dispatch(*title_bar, "chrome_start_drag").reply, NULL_ANSWER);
  EXPECT_EQ(app.native_window("main")->drags, 1);
}

struct MaximizeCase {
  const char* name;
  bool maximized;
  bool question_fails;
  bool expected;
};

class ToggleMaximize : public Dispatcher, public ::testing::WithParamInterface<MaximizeCase> {};

TEST_P(ToggleMaximize, RestoresOrMaximises) {
  auto* native = app.native_window("main");
  native->maximized = GetParam().maximized;
  native->fail_state_queries = GetParam().question_fails;
  EXPECT_EQ(dispatch(*title_bar, "chrome_toggle_maximize").reply, NULL_ANSWER);
  EXPECT_EQ(native->maximized, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(States, ToggleMaximize,
                         ::testing::Values(MaximizeCase{"maximised", true, false, false},
                                           MaximizeCase{"restored", false, false, true},
                                           MaximizeCase{"questionFails", false, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Dispatcher, ChromeReadyClearsTheLastPushedState) {
  *app.chrome()->last_state.lock() = chrome::ChromeState{};
  EXPECT_EQ(dispatch(*title_bar, "chrome_ready").reply, NULL_ANSWER);
  EXPECT_FALSE(app.chrome()->last_state.lock()->has_value());
}

TEST_F(Dispatcher, UpdateStageAnswersTheStageToTheTitleBarOnly) {
  app.stage_update("1.2.0");
  EXPECT_EQ(dispatch(*title_bar, "update_stage").reply, (std::pair<bool, std::string>{true, "\"ready\""}));
  LogCapture log;
  for (const auto* caller : {&*content, &*details}) {
    EXPECT_EQ(dispatch(*caller, "update_stage").reply, (std::pair<bool, std::string>{true, "\"idle\""}));
  }
  auto refusals = log.at(UPDATER);
  ASSERT_EQ(refusals.size(), 2u);
  EXPECT_EQ(refusals[0].message, "commande de mise à jour refusée depuis « main »");
  EXPECT_EQ(refusals[1].message, "commande de mise à jour refusée depuis « mise-a-jour »");
  EXPECT_EQ(refusals[0].level, fw::log::Level::Warn);
}

TEST_F(Dispatcher, UpdateApproveFromOtherWebViewsChangesNothing) {
  app.stage_update("1.2.0");
  LogCapture log;
  EXPECT_EQ(dispatch(*content, "update_approve").reply, NULL_ANSWER);
  EXPECT_EQ(dispatch(*details, "update_approve").reply, NULL_ANSWER);
  EXPECT_FALSE((*app.updates()->pending.lock())->approved);
  EXPECT_EQ(log.at(UPDATER).size(), 2u);
  EXPECT_EQ(dispatch(*title_bar, "update_approve").reply, NULL_ANSWER);
  EXPECT_TRUE((*app.updates()->pending.lock())->approved);
}

TEST_F(Dispatcher, UpdateVersionAnswersTheStagedVersionOrNull) {
  EXPECT_EQ(dispatch(*details, "update_version").reply, NULL_ANSWER);
  app.stage_update("1.2.0-rc\"1");
  EXPECT_EQ(dispatch(*details, "update_version").reply,
            (std::pair<bool, std::string>{true, "\"1.2.0-rc\\\"1\""}));
  EXPECT_EQ(dispatch(*title_bar, "update_version").reply,
            (std::pair<bool, std::string>{true, "\"1.2.0-rc\\\"1\""}));
  EXPECT_EQ(dispatch(*content, "update_version").reply, NULL_ANSWER);
}

TEST_F(Dispatcher, DetailsOnlyCommandsIgnoreOtherCallersSilently) {
  app.stage_update("1.2.0");
  auto main_requests = testing::count_close_requests(*main);
  LogCapture log;
  for (const auto* caller : {&*title_bar, &*content}) {
    EXPECT_EQ(dispatch(*caller, "update_install_now").reply, NULL_ANSWER);
    EXPECT_EQ(dispatch(*caller, "update_close_details").reply, NULL_ANSWER);
  }
  EXPECT_TRUE(log->records().empty());
  EXPECT_FALSE((*app.updates()->pending.lock())->approved);
  EXPECT_FALSE(app.updates()->install_now.load());
  EXPECT_TRUE(app.handle().get_window("mise-a-jour").has_value());
  EXPECT_EQ(*main_requests, 0);
}

TEST_F(Dispatcher, InstallNowFromTheDetailsWindowApprovesAndAsksBothWindowsToClose) {
  app.stage_update("1.2.0");
  auto main_requests = testing::count_close_requests(*main);
  EXPECT_EQ(dispatch(*details, "update_install_now").reply, NULL_ANSWER);
  EXPECT_TRUE(app.updates()->install_now.load());
  EXPECT_TRUE((*app.updates()->pending.lock())->approved);
  EXPECT_FALSE(app.handle().get_window("mise-a-jour").has_value());  // no interception: closed at once
  EXPECT_EQ(*main_requests, 1);
}

TEST_F(Dispatcher, CloseDetailsFromTheDetailsWindowClosesIt) {
  EXPECT_EQ(dispatch(*details, "update_close_details").reply, NULL_ANSWER);
  EXPECT_EQ(app.native_window("mise-a-jour"), nullptr);
}

TEST(DispatcherWithoutUpdateState, RejectsTheUpdateCommandsThatNeedIt) {
  BareApp app(/*with_update_state=*/false);
  auto window = app.window("chrome-host");
  auto caller = app.webview(window, "chrome");
  for (const char* name : {"update_stage", "update_approve", "update_postpone", "update_version",
                           "update_unapprove", "update_install_now"}) {
    SCOPED_TRACE(name);
    auto answer = dispatch(caller, name);
    EXPECT_TRUE(answer.handled);
    EXPECT_EQ(answer.reply, (std::pair<bool, std::string>{false, fw::missing_state(name, "state")}));
  }
  // Those that do not take the state still run.
  EXPECT_EQ(dispatch(caller, "update_close_details").reply, NULL_ANSWER);
  EXPECT_EQ(dispatch(caller, "update_open_details").reply, NULL_ANSWER);
}

TEST(DispatcherWithoutMainWindow, WindowControlsAnswerNullAndDoNothing) {
  BareApp app;
  auto other = app.window("mise-a-jour");
  auto caller = app.webview(other, "mise-a-jour");
  for (const char* name : {"chrome_close", "chrome_minimize", "chrome_toggle_maximize", "chrome_start_drag",
                           "chrome_back", "chrome_forward", "chrome_reload"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(dispatch(caller, name).reply, NULL_ANSWER);
  }
  auto* native = app.native_window("mise-a-jour");
  ASSERT_NE(native, nullptr);
  EXPECT_EQ(native->close_requests, 0);
  EXPECT_FALSE(native->minimized || native->maximized);
  EXPECT_EQ(native->drags, 0);
}

}  // namespace
}  // namespace kestrion::lib
