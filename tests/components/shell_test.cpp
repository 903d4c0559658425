/*
 * Tests the shell component: how its "open" setting is read, how the commands it is granted behave
 * when invoked from a memory web view while a FakeXdgOpen records any program start, and the page
 * script it offers. shell_context grants every shell command, so each refusal seen here comes from
 * the component itself.
 */
#include "fw/components/shell.h"

#include <gtest/gtest.h>

#include "component_harness.h"
#include "fake_program.h"

namespace fw {
namespace {

using component_tests::FakeXdgOpen;

AppContext shell_context(const char* settings) {
  AppContext ctx = component_tests::basic_context();
  // With null settings the app has no "shell" entry at all.
  if (settings != nullptr) ctx.config.plugins["shell"] = Json::parse(settings);
  for (const char* c : {"plugin:shell|open", "plugin:shell|execute", "plugin:shell|spawn",
                        "plugin:shell|kill", "plugin:shell|stdin_write"})
    component_tests::grant(ctx, c);
  return ctx;
}

struct ShellApp {
  component_tests::MemoryApp app;
  memory::MemoryWebView* view = nullptr;
};

ShellApp start_shell(const char* settings) {
  ShellApp s;
  s.app = component_tests::start_app([](Builder& b) { b.plugin(make_shell()); }, shell_context(settings));
  // view stays null when the app fails to start, and every test asserts on it before use.
  if (s.app) s.view = component_tests::open_main_view(s.app);
  return s;
}

TEST(ShellSettings, OpenIsOffUnlessSwitchedOn) {
  struct Case {
    const char* settings;
    bool open;
  };
  // An absent setting, false and an empty object all read as off; only an explicit true turns it
  // on.
  for (const Case& c : {Case{nullptr, false}, Case{R"({"open":false})", false}, Case{R"({})", false},
                        Case{R"({"open":true})", true}}) {
    Json parsed = c.settings ? Json::parse(c.settings) : Json();
    auto open = shell::open_enabled(c.settings ? &parsed : nullptr);
    ASSERT_TRUE(open);
    EXPECT_EQ(*open, c.open) << (c.settings ? c.settings : "none");
  }
  // A non-boolean value or non-object settings give an error, not "off".
  for (const char* bad : {R"({"open":"^https://"})", R"([])"}) {
    Json parsed = Json::parse(bad);
    EXPECT_FALSE(shell::open_enabled(&parsed)) << bad;
  }
}

TEST(ShellComponent, OpenIsRefusedByTheConfigurationAndNothingStarts) {
  FakeXdgOpen fake;
  auto s = start_shell(R"({"open":false})");
  ASSERT_NE(s.view, nullptr);
  auto reply = s.view->invoke("plugin:shell|open", R"({"path":"https://example.org/"})");
  ASSERT_TRUE(reply);
  // first is the success flag and second the message text.
  EXPECT_FALSE(reply->first);
  EXPECT_NE(reply->second.find(shell::OPEN_REFUSAL), std::string::npos) << reply->second;
  EXPECT_FALSE(fake.ran());
}

TEST(ShellComponent, RunningProgramsIsNeverOffered) {
  FakeXdgOpen fake;
  auto s = start_shell(R"({"open":true})");
  ASSERT_NE(s.view, nullptr);
  // These are refused even though every one is granted and open is on.
  for (const char* command :
       {"plugin:shell|execute", "plugin:shell|spawn", "plugin:shell|kill", "plugin:shell|stdin_write"}) {
    auto reply = s.view->invoke(command, R"({"program":"sh","args":["-c","id"]})");
    ASSERT_TRUE(reply) << command;
    EXPECT_FALSE(reply->first) << command;
  }
  EXPECT_FALSE(fake.ran());
}

TEST(ShellComponent, SwitchedOnItOpensOnlyBrowserAddresses) {
  FakeXdgOpen fake;
  auto s = start_shell(R"({"open":true})");
  ASSERT_NE(s.view, nullptr);
  auto refused = s.view->invoke("plugin:shell|open", R"({"path":"/etc/passwd"})");
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->first);
  // The address containing a space reaches the program as one unchanged argument.
  auto opened = s.view->invoke("plugin:shell|open", R"({"path":"https://example.org/x y"})");
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->first) << opened->second;
  auto args = fake.arguments();
  ASSERT_TRUE(args);
  EXPECT_EQ(*args, std::vector<std::string>{"https://example.org/x y"});
}

TEST(ShellComponent, APageScriptIsOffered) {
  shell::Shell shell;
  auto scripts = shell.page_scripts();
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_NE(scripts[0].find("plugin:shell|open"), std::string::npos);
}

}  // namespace
}  // namespace fw
