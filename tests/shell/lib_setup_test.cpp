/*
 * Tests the shell's setup. It splits the main window into a title-bar web view on top and a
 * content web view below. The content gets a fixed versioned user agent and two start-up scripts.
 * Setup also manages the sign-in, update and chrome states, installs the menu, and wires the
 * window, content and deep-link handlers. A failing framework step ends the start with exit code
 * 1. A missing "main" entry or a scale factor that is not positive stops the process.
 * target_script and content_user_agent are also checked on their own.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "auth/sign_in.h"
#include "base/fatal.h"
#include "build_settings.h"
#include "chrome/chrome_state.h"
#include "lib/setup.h"
#include "lib_fixture_test.h"
#include "navigation/script.h"
#include "updater/state.h"

namespace kestrion::lib {
namespace {

using testing::bounds;
using testing::context_with;
using testing::ScreenSpec;
using testing::ShellApp;
using testing::window_entry;

// The build's hosted origin, as setup writes it before any page script.
const std::string TARGET_SCRIPT =
    "window.__KESTRION_TARGET__=\"" + std::string(kestrion::settings::TARGET_URL) + "\";";

// One screen (scale and physical size) and the logical bounds expected for each view.
struct GeometryCase {
  const char* name;
  ScreenSpec screen;
  fw::Bounds title_bar;
  fw::Bounds content;
};

class SetupGeometry : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(SetupGeometry, PlacesTheTitleBarOnTopAndTheContentBelow) {
  const auto& c = GetParam();
  // Builds the shell on the given screen; both views must exist before their bounds are compared.
  ShellApp shell(context_with({window_entry("main")}), c.screen);
  ASSERT_EQ(shell.exit_code(), 0);
  ASSERT_NE(shell.title_bar(), nullptr);
  ASSERT_NE(shell.content(), nullptr);
  EXPECT_EQ(shell.title_bar()->current_bounds, c.title_bar);
  EXPECT_EQ(shell.content()->current_bounds, c.content);
}

// The bar is always 32 logical pixels high and the content takes the rest. At scale 2, a 2560x1600
// screen is 1280x800 logical, giving content 1280x768. When the screen is shorter than the bar, at
// 20 high, the bar keeps 32 and the content height is zero, never negative.
INSTANTIATE_TEST_SUITE_P(
    Screens, SetupGeometry,
    ::testing::Values(
        GeometryCase{"scale1", {1.0, {1280, 800}}, bounds(0, 0, 1280, 32), bounds(0, 32, 1280, 768)},
        GeometryCase{"scale2", {2.0, {2560, 1600}}, bounds(0, 0, 1280, 32), bounds(0, 32, 1280, 768)},
        GeometryCase{"shorterThanTheBar", {1.0, {1280, 20}}, bounds(0, 0, 1280, 32), bounds(0, 32, 1280, 0)},
        GeometryCase{
            "shorterThanTheBarAtScale2", {2.0, {640, 40}}, bounds(0, 0, 320, 32), bounds(0, 32, 320, 0)}),
    [](const auto& info) { return std::string(info.param.name); });

// The same two shell scripts go into the content config's main-frame list and close its top-frame
// list. The content also loads the entry's page.
TEST(Setup, ContentWebViewGetsTheUserAgentAndBothScriptsInOrder) {
  ShellApp shell(context_with({window_entry("main")}));
  ASSERT_NE(shell.content(), nullptr);
  const auto& config = shell.content()->spec.config;
  EXPECT_EQ(config.user_agent, "KestrionDesktop/1.1.0");
  ASSERT_EQ(config.main_frame_scripts.size(), 2u);
  EXPECT_EQ(config.main_frame_scripts[0], TARGET_SCRIPT);
  const std::string& nav = config.main_frame_scripts[1];
  // The installed navigation script has its platform placeholder filled in, while the compiled-in
  // source still carries it. In this setup the platform token is macos.
  EXPECT_EQ(nav.find("__KESTRION_PLATFORM__"), std::string::npos);
  EXPECT_NE(navigation::navigation_script().find("__KESTRION_PLATFORM__"), std::string::npos)
      << "the compiled-in script should carry the placeholder";
  EXPECT_EQ(nav, navigation::navigation_script_for("macos"));

  // The framework's own scripts come first; the shell's two close the list, in order.
  const auto& scripts = shell.content()->spec.top_frame_scripts;
  ASSERT_GE(scripts.size(), 2u);
  // The framework's scripts may come first, so only the last two positions are checked.
  EXPECT_EQ(scripts[scripts.size() - 2], TARGET_SCRIPT);
  EXPECT_EQ(scripts.back(), nav);
  // The content loads the entry's page.
  EXPECT_EQ(shell.content()->spec.resolved_url, "app://localhost/index.html");
}

// A user agent set on the entry does not survive; the versioned one always replaces it.
TEST(Setup, TheEntrysUserAgentIsReplaced) {
  auto entry = window_entry("main");
  entry.user_agent = "SomethingElse/9";
  ShellApp shell(context_with({entry}));
  ASSERT_NE(shell.content(), nullptr);
  EXPECT_EQ(shell.content()->spec.config.user_agent, "KestrionDesktop/1.1.0");
}

// The title bar loads the custom scheme. It is not focused, has no user agent or main-frame
// scripts, and has no gestures.
TEST(Setup, TitleBarLoadsTheLocalSchemeWithoutFocusOrShellAdditions) {
  ShellApp shell(context_with({window_entry("main")}));
  auto* title_bar = shell.title_bar();
  ASSERT_NE(title_bar, nullptr);
  const auto& config = title_bar->spec.config;
  EXPECT_EQ(config.url.kind, fw::WebViewUrl::Kind::CustomProtocol);
  EXPECT_EQ(title_bar->spec.resolved_url, "kestrion-chrome://localhost/");
  EXPECT_FALSE(config.focused);
  EXPECT_FALSE(config.user_agent.has_value());
  EXPECT_TRUE(config.main_frame_scripts.empty());
  EXPECT_FALSE(title_bar->platform_view.gestures);
}

// Exactly one focus request goes to the content and none to the title bar.
TEST(Setup, LeavesTheFocusInTheContentAndSwipesOnIt) {
  ShellApp shell(context_with({window_entry("main")}));
  ASSERT_NE(shell.content(), nullptr);
  EXPECT_EQ(shell.content()->focus_requests, 1);
  EXPECT_EQ(shell.title_bar()->focus_requests, 0);
  EXPECT_TRUE(shell.content()->platform_view.gestures);
}

// Decorations are forced on even though the entry turns them off, while the entry's title is kept.
TEST(Setup, BuildsTheWindowWithDecorationsWhateverTheEntrySays) {
  auto entry = window_entry("main");
  entry.decorations = false;
  entry.title = "Kestrion Desktop";
  ShellApp shell(context_with({entry}));
  ASSERT_NE(shell.window(), nullptr);
  EXPECT_TRUE(shell.window()->entry.decorations);
  EXPECT_EQ(shell.window()->entry.title, "Kestrion Desktop");
  EXPECT_EQ(shell.window()->entry.width, 1280);
}

// With two entries, only "main" is probed and turned into a window. One watcher starts, and the
// installed menu has five submenus.
TEST(Setup, ManagesBothStatesStartsTheBackgroundWorkAndInstallsTheMenu) {
  ShellApp shell(context_with({window_entry("other"), window_entry("main")}));
  ASSERT_EQ(shell.exit_code(), 0);
  EXPECT_NE(shell.handle().state<auth::SignInState>(), nullptr);
  auto updates = shell.handle().state<updater::UpdateState>();
  ASSERT_NE(updates, nullptr);
  EXPECT_FALSE(updates->pending.lock()->has_value());
  // The update state starts with nothing pending and every flag false.
  EXPECT_FALSE(updates->postponed.load() || updates->install_started.load() ||
               updates->download_ready.load() || updates->install_now.load());
  EXPECT_NE(shell.handle().state<chrome::Chrome>(), nullptr);
  EXPECT_EQ(shell.probed, std::vector<std::string>{"main"});
  EXPECT_EQ(shell.watchers, 1);
  ASSERT_NE(shell.backend().menu(), nullptr);
  EXPECT_EQ(shell.backend().menu()->submenus.size(), 5u);
  // Only the entry "main" became a window.
  EXPECT_EQ(shell.backend().windows().size(), 1u);
}

// A document title change reaches both the window and the chrome state.
TEST(Setup, WiresTheHandlersOfTheContentAndTheWindow) {
  ShellApp shell(context_with({window_entry("main")}));
  ASSERT_NE(shell.content(), nullptr);
  shell.content()->set_document_title("Tableau de bord");
  EXPECT_EQ(shell.window()->current_title, "Tableau de bord");
  EXPECT_EQ(*shell.handle().state<chrome::Chrome>()->title.lock(), "Tableau de bord");

  // A resize to 1000x500 gives the content 500 - 32 = 468 in height.
  shell.window()->resize_to({1000, 500});
  EXPECT_EQ(shell.title_bar()->current_bounds, bounds(0, 0, 1000, 32));
  EXPECT_EQ(shell.content()->current_bounds, bounds(0, 32, 1000, 468));

  // Zoom in from the default 1.0 goes to the next step, 1.1.
  ASSERT_TRUE(shell.backend().activate_menu_item("view.zoom_in"));
  EXPECT_DOUBLE_EQ(shell.content()->zoom, 1.1);
}

TEST(Setup, ListensForDeepLinks) {
  ShellApp shell(context_with({window_entry("main")}));
  testing::LogCapture log;
  // A deep-link event with an unrelated URL is handled once the loop drains, and logs at info
  // level under the sign-in target.
  ASSERT_TRUE(shell.handle().emit("deep-link://new-url", fw::Json::array({"kestrion://elsewhere"})));
  shell.backend().run_until_idle();
  EXPECT_TRUE(log->contains(fw::log::Level::Info, "kestrion_desktop_lib::auth", "lien profond sans rapport"));
}

// prepare arms a failure in the memory backend before the shell starts. webviews_left is how many
// of the two views should remain.
struct FailureCase {
  const char* name;
  ScreenSpec screen;
  std::function<void(fw::memory::MemoryBackend&)> prepare;
  std::size_t webviews_left;
};

class SetupFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(SetupFailure, EndsTheStartWithTheFrameworksError) {
  const auto& c = GetParam();
  ShellApp shell(context_with({window_entry("main")}), c.screen, c.prepare);
  EXPECT_EQ(shell.exit_code(), 1);
  // Counts the views that still exist after the failed start.
  std::size_t views = (shell.content() != nullptr ? 1 : 0) + (shell.title_bar() != nullptr ? 1 : 0);
  EXPECT_EQ(views, c.webviews_left);
  // No watcher is started in any failure case.
  EXPECT_EQ(shell.watchers, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, SetupFailure,
    ::testing::Values(FailureCase{"window", {}, [](auto& b) { b.fail_create_window = "no display"; }, 0},
                      FailureCase{"scaleFactor", {.fail_scale = true}, {}, 0},
                      FailureCase{"innerSize", {.fail_size = true}, {}, 0},
                      // The menu fails after both web views exist; nothing done before is undone.
                      FailureCase{"menu", {}, [](auto& b) { b.fail_set_menu = "no menu bar"; }, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SetupDeathTest, StopsWithoutAnEntryLabelledMainExactly) {
  // The threadsafe style runs the death statement in a freshly started copy of the test binary.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ShellApp shell(context_with({window_entry("Main"), window_entry("main ")}));
      },
      ::testing::ExitedWithCode(base::FATAL_EXIT_CODE), "fenêtre \"main\" absente de kestrion.conf.json");
}

TEST(SetupDeathTest, StopsOnAScaleFactorThatIsNotPositive) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A scale of zero is fatal; the empty pattern accepts any message.
  EXPECT_EXIT({ ShellApp shell(context_with({window_entry("main")}), ScreenSpec{.scale = 0.0}); },
              ::testing::ExitedWithCode(base::FATAL_EXIT_CODE), "");
}

TEST(SetupScripts, TargetScriptWritesTheOriginAsAJsonString) {
  EXPECT_EQ(target_script("https://localhost:47443"),
            "window.__KESTRION_TARGET__=\"https://localhost:47443\";");
  // The origin is written as a JSON string, so an inner quote gets a backslash.
  EXPECT_EQ(target_script("https://a\"b"), "window.__KESTRION_TARGET__=\"https://a\\\"b\";");
}

TEST(SetupScripts, UserAgentCarriesTheWholeVersion) {
  EXPECT_EQ(content_user_agent(testing::version(1, 1, 0)), "KestrionDesktop/1.1.0");
  auto pre = fw::SemVer::parse("2.0.0-beta.1");
  ASSERT_TRUE(pre);
  // The whole version goes into the user agent, pre-release suffix included.
  EXPECT_EQ(content_user_agent(*pre), "KestrionDesktop/2.0.0-beta.1");
}

}  // namespace
}  // namespace kestrion::lib
