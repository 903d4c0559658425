/*
 * Tests that the shell's run step manages an empty chrome state and routes commands from the
 * title-bar web view to the command dispatcher. It also checks that build_context yields the
 * compiled-in configuration. The invoke helper calls a command from a labelled web view and turns
 * the reply into text, so results compare as plain strings.
 */
#include <gtest/gtest.h>

#include <string>

#include "chrome/chrome_state.h"
#include "lib/run.h"
#include "lib_fixture_test.h"

namespace kestrion::lib {
namespace {

using testing::context_with;
using testing::ShellApp;
using testing::window_entry;

// Returns "no web view" when the label has no web view, and "no reply" when the call yields
// nothing. Otherwise it returns "ok " or "error " followed by the payload; a successful null
// result reads "ok null".
std::string invoke(const ShellApp& shell, const std::string& label, const std::string& command) {
  auto* view = shell.backend().webview(label);
  if (view == nullptr) return "no web view";
  shell.backend().run_until_idle();  // the page that calls has loaded
  auto reply = view->invoke(command);
  if (!reply) return "no reply";
  return (reply->first ? "ok " : "error ") + reply->second;
}

TEST(RegisterShell, TheTitleBarReachesTheDispatcherThroughTheBridge) {
  ShellApp shell(context_with({window_entry("main")}));
  ASSERT_EQ(shell.exit_code(), 0);
  *shell.handle().state<chrome::Chrome>()->last_state.lock() = chrome::ChromeState{};
  // The last_state filled just above must be cleared by chrome_ready, and the next line checks
  // exactly that.
  EXPECT_EQ(invoke(shell, "chrome", "chrome_ready"), "ok null");
  EXPECT_FALSE(shell.handle().state<chrome::Chrome>()->last_state.lock()->has_value());
  EXPECT_EQ(invoke(shell, "chrome", "update_stage"), "ok \"idle\"");
  // Command names are matched case-sensitively, so a single capital letter yields the framework's
  // command-not-found error.
  EXPECT_EQ(invoke(shell, "chrome", "chrome_Ready"), "error " + fw::command_not_found("chrome_Ready"));
}

TEST(RegisterShell, ManagesAnEmptyChrome) {
  ShellApp shell(context_with({window_entry("main")}));
  auto chrome = shell.handle().state<chrome::Chrome>();
  ASSERT_NE(chrome, nullptr);
  EXPECT_FALSE(chrome->title.lock()->has_value());
  EXPECT_FALSE(chrome->last_state.lock()->has_value());
  // A fresh chrome has no measured height yet, so it holds zero.
  EXPECT_EQ(*chrome->last_height.lock(), 0.0);
  EXPECT_FALSE(chrome->loading.load());
}

TEST(BuildContext, GivesTheCompiledInConfiguration) {
  const fw::AppContext context = build_context();
  const fw::WindowEntry* main = context.config.window("main");
  ASSERT_NE(main, nullptr);
  // The compiled-in main entry has create set to false. The package version, 1.1.0, is the same
  // one the setup tests expect in the user agent.
  EXPECT_FALSE(main->create);
  EXPECT_EQ(context.package.version.to_string(), "1.1.0");
}

}  // namespace
}  // namespace kestrion::lib
