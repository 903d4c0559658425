/*
 * Tests the logging component: where its log file goes under XDG_STATE_HOME, the format of the
 * lines written there, and that a page cannot write to it.
 */
#include "fw/components/logging.h"

#include <gtest/gtest.h>

#include <regex>

#include "component_harness.h"

namespace fw {
namespace {

using component_tests::read_text;
using component_tests::ScopedEnv;
using component_tests::TempDir;

class LoggingTest : public ::testing::Test {
 protected:
  // Puts the global level back to Info so that a level set during one test does not carry into the
  // next.
  void TearDown() override { log::set_level(log::Level::Info); }
  TempDir state_;
  // Points the state directory into state_, so the log file is made in a temporary directory and
  // removed with it.
  ScopedEnv env_{"XDG_STATE_HOME", state_.path().string()};
};

TEST_F(LoggingTest, LinesGoToTheApplicationsLogFile) {
  logging::Options options;
  options.to_stdout = false;
  auto t = component_tests::start_app([&](Builder& b) { b.plugin(make_logging(options)); });
  ASSERT_TRUE(t);
  auto* component = t.handle().component<logging::Logging>();
  ASSERT_NE(component, nullptr);
  // Expected path: <XDG_STATE_HOME>/<identifier>/logs/<application name>.log.
  const auto expected = state_.path() / component_tests::IDENTIFIER / "logs" / "Kestrion Test.log";
  EXPECT_EQ(component->file_path(), expected);
  EXPECT_EQ(logging::log_file_path(component_tests::IDENTIFIER, "Kestrion Test"), expected);

  // Below the level in force, so this message must not reach the file.
  log::debug("kestrion_desktop_lib::auth", "dropped below the level");
  log::info("kestrion_desktop_lib::auth", "retour de connexion recu");
  log::warn("kestrion_desktop_lib", "navigation {}", "bloquee");
  const std::string text = read_text(expected);
  EXPECT_EQ(text.find("dropped below the level"), std::string::npos);
  // Each line reads [date][time][target][LEVEL] message; the warn line also checks that {} is
  // filled from the argument.
  const std::regex lines(
      R"(\[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\]\[kestrion_desktop_lib::auth\]\[INFO\] retour de connexion recu\n)"
      R"(\[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\]\[kestrion_desktop_lib\]\[WARN\] navigation bloquee\n)");
  EXPECT_TRUE(std::regex_search(text, lines)) << text;
}

TEST_F(LoggingTest, TheLogCommandIsRefused) {
  AppContext ctx = component_tests::basic_context();
  component_tests::grant(ctx, "plugin:log|log");
  logging::Options options;
  options.to_stdout = false;
  auto t = component_tests::start_app([&](Builder& b) { b.plugin(make_logging(options)); }, std::move(ctx));
  auto* view = component_tests::open_main_view(t);
  ASSERT_NE(view, nullptr);
  // Refused although ctx grants the command, and nothing the page sent reaches the file.
  auto reply = view->invoke("plugin:log|log", R"({"level":3,"message":"from the page"})");
  ASSERT_TRUE(reply);
  EXPECT_FALSE(reply->first);
  EXPECT_EQ(read_text(state_.path() / component_tests::IDENTIFIER / "logs" / "Kestrion Test.log")
                .find("from the page"),
            std::string::npos);
}

}  // namespace
}  // namespace fw
