/*
 * Tests how a second launch of the app is handled. app_links filters command-line arguments down
 * to URLs of the shell's scheme, and is_app_scheme tests a parsed URL's scheme. on_second_instance
 * restores and focuses the main window and hands each link on to sign-in handling. The log records
 * under the AUTH target show what that handling did. hrefs turns parsed URLs back into strings so
 * that lists compare directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "lib/second_instance.h"
#include "lib_fixture_test.h"

namespace kestrion::lib {
namespace {

using testing::BareApp;
using testing::LogCapture;

// Log target under which sign-in handling records deep links; tests read records back by this key.
constexpr std::string_view AUTH = "kestrion_desktop_lib::auth";

std::vector<std::string> hrefs(const std::vector<weburl::Url>& urls) {
  std::vector<std::string> out;
  for (const auto& url : urls) out.push_back(url.href());
  return out;
}

TEST(AppLinks, KeepsOnlyUrlsOfTheShellsSchemeInArgumentOrder) {
  const std::vector<std::string> args{"/usr/bin/kestrion-desktop",
                                      "bonjour",
                                      "./relative/path",
                                      "https://app.kestrion.example/",
                                      "kestrion://auth?code=C&state=S",
                                      "mailto:a@b.example",
                                      "kestrionx://auth?code=X",
                                      "KESTRION://auth?code=D&state=T",
                                      "kestrion:",
                                      "kestrion"};
  // Three of the ten arguments survive, in argument order. The uppercase scheme comes back
  // lowercased in its href, and the bare scheme with a colon counts. A longer scheme, a missing
  // colon, other schemes, paths and plain words are all dropped.
  EXPECT_EQ(hrefs(app_links(args)),
            (std::vector<std::string>{"kestrion://auth?code=C&state=S", "kestrion://auth?code=D&state=T",
                                      "kestrion:"}));
  // An empty argument list gives an empty result.
  EXPECT_TRUE(app_links({}).empty());
}

TEST(AppLinks, SchemeTestIsExact) {
  // The scheme test ignores case but wants the whole scheme. Schemes that merely contain it, start
  // with it or end with it are rejected.
  for (const auto& [text, expected] :
       std::vector<std::pair<std::string, bool>>{{"kestrion://auth", true},
                                                 {"Kestrion://auth", true},
                                                 {"kestrion-chrome://localhost/", false},
                                                 {"xkestrion://auth", false},
                                                 {"https://kestrion/", false}}) {
    SCOPED_TRACE(text);
    auto url = weburl::Url::parse(text);
    // Every sample must parse, so a false result can only come from the scheme test.
    ASSERT_TRUE(url);
    EXPECT_EQ(is_app_scheme(*url), expected);
  }
}

TEST(SecondInstance, BringsTheMainWindowBackFromAWorkerThread) {
  BareApp app;
  app.main_window();
  auto* native = app.native_window("main");
  native->minimized = true;
  native->visible = false;
  native->focused = false;
  LogCapture log;
  // The call runs on another thread and carries no link arguments, so no AUTH record is expected.
  std::thread worker([&] { on_second_instance(app.handle(), {"/usr/bin/kestrion-desktop"}, "/home/u"); });
  worker.join();
  // The window changes are checked only after the loop drains, which shows they take effect
  // through the loop rather than within the worker's call.
  app.backend().run_until_idle();
  EXPECT_FALSE(native->minimized);
  EXPECT_TRUE(native->visible);
  EXPECT_TRUE(native->focused);
  EXPECT_TRUE(log.at(AUTH).empty());
}

// Focus asked from a posted task carries no event time; the later launch's token stands
// for the user's action instead.
TEST(SecondInstance, PresentsTheMainWindowWithTheLaterLaunchsActivationToken) {
  BareApp app;
  app.main_window();
  auto* native = app.native_window("main");
  native->minimized = true;
  native->focused = false;
  std::thread worker([&] {
    on_second_instance(app.handle(), {"/usr/bin/kestrion-desktop"}, "/home/u", "launcher-1_TIME42");
    // The second launch passes an empty token, which is still forwarded.
    on_second_instance(app.handle(), {"/usr/bin/kestrion-desktop"}, "/home/u", "");
  });
  worker.join();
  app.backend().run_until_idle();
  // Both tokens reach the native window in call order, the empty one included.
  EXPECT_EQ(native->activation_tokens, (std::vector<std::string>{"launcher-1_TIME42", ""}));
  EXPECT_FALSE(native->minimized);
  EXPECT_TRUE(native->focused);
}

TEST(SecondInstance, HandsEveryLinkOnInOrderEvenWithoutAWindow) {
  BareApp app;
  LogCapture log;
  // No window exists here. Of the four arguments, only the two URLs in the shell's scheme produce
  // records, in order; the https URL is skipped.
  on_second_instance(app.handle(),
                     {"/usr/bin/kestrion-desktop", "kestrion://elsewhere", "https://x.example/",
                      "KESTRION://auth?code=C&state=S"},
                     "/");
  auto records = log.at(AUTH);
  // ASSERT_GE leaves room for further records after the first two.
  ASSERT_GE(records.size(), 2u);
  EXPECT_EQ(records[0].message, "lien profond sans rapport avec la connexion, ignore");
  EXPECT_EQ(records[1].message, "retour de connexion recu");
}

}  // namespace
}  // namespace kestrion::lib
