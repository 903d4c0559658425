/*
 * Tests the opener component, which hands URLs to xdg-open. The checks of URL text and of the
 * allow/deny scope are tested on their own first. Opener is then run against FakeXdgOpen, a
 * recording xdg-open placed first on PATH. Last, the plugin commands are called from a page
 * through the invoke bridge on the in-memory backend.
 */
#include "fw/components/opener.h"

#include <gtest/gtest.h>

#include "component_harness.h"
#include "fake_program.h"

namespace fw {
namespace {

using component_tests::FakeXdgOpen;
using component_tests::LogCapture;
using component_tests::ScopedEnv;
using component_tests::TempDir;

ComponentScope product_scope() {
  ComponentScope scope;
  // Allows mail, phone and web URLs, and nothing else.
  for (const char* glob : {"mailto:*", "tel:*", "http://*", "https://*"})
    scope.allow.push_back(Json{{"url", glob}});
  return scope;
}

AppContext opener_context(ComponentScope scope = product_scope()) {
  AppContext ctx = component_tests::basic_context();
  ctx.access.table.component_scopes["opener"] = std::move(scope);
  // All three commands are granted, so the refusals these tests expect come from the opener, not
  // from the access table.
  for (const char* command :
       {"plugin:opener|open_url", "plugin:opener|reveal_item_in_dir", "plugin:opener|open_path"})
    component_tests::grant(ctx, command);
  return ctx;
}

TEST(OpenerUrlText, ThingsAHelperCouldMisreadAreRefused) {
  using namespace std::string_view_literals;
  // Refused: empty text, text starting with "-" that a helper could take for an option, and text
  // holding control characters, C1 controls or the line and paragraph separators.
  for (std::string_view url : {""sv, "-x"sv, "--help"sv, "https://a\nb"sv, "https://a\rb"sv, "tel:1\t2"sv,
                               "https://a\0b"sv, "https://a\x7f"sv,
                               "https://a\xc2\x80"
                               "b"sv,                  // U+0080, the first C1 control
                               "https://a\xc2\x9f"sv,  // U+009F, the last
                               "https://a\xe2\x80\xa8"
                               "b"sv,                          // U+2028 LINE SEPARATOR
                               "mailto:a@b\xe2\x80\xa9"sv}) {  // U+2029 PARAGRAPH SEPARATOR
    EXPECT_FALSE(opener::check_url_text(url)) << url;
  }
  // Spaces, quotes and shell characters pass, because the URL goes to the program as one argument
  // and never through a shell.
  EXPECT_TRUE(opener::check_url_text("https://example.org/a b?q=\"'$(x);`y`"));
  // Neighbours of the refused characters are ordinary text.
  for (std::string_view url :
       {"https://a\xc2\xa0"
        "b"sv,
        "https://\xc3\xa9t\xc3\xa9"sv, "https://a\xe2\x80\xa7"sv, "https://a\xe2\x80\x94"sv}) {
    EXPECT_TRUE(opener::check_url_text(url)) << url;
  }
}

TEST(OpenerScope, AllowGlobsCoverTheWholeUrlAndDenyWins) {
  ComponentScope scope = product_scope();
  scope.deny.push_back(Json{{"url", "https://blocked.example/*"}});
  // An entry without a url key is skipped, not an error.
  scope.allow.push_back(Json{{"path", "ignored"}});
  auto parsed = opener::UrlScope::from(scope);
  ASSERT_TRUE(parsed) << parsed.error().message;
  for (std::string_view ok :
       {"https://example.org/", "http://127.0.0.1:8080/x", "mailto:a@b.example", "tel:+3312345678"})
    EXPECT_TRUE(parsed->allows(ok)) << ok;
  for (std::string_view no : {"https://blocked.example/x", "file:///etc/passwd", "javascript:alert(1)",
                              "ftp://x/", " https://example.org/", "sms:123", "kestrion://auth"})
    EXPECT_FALSE(parsed->allows(no)) << no;
  EXPECT_FALSE(opener::UrlScope{}.allows("https://example.org/")) << "no scope admits nothing";
}

TEST(Opener, TheUrlArrivesAsOneUnchangedArgument) {
  FakeXdgOpen fake;
  opener::Opener opener;
  // Quotes, command substitutions and shell operators must reach the program untouched.
  const std::string url = "https://example.org/a b?q=\"quoted\"&r='single';echo $(id) `id` & | > <";
  ASSERT_TRUE(opener.open_url(url));
  auto args = fake.arguments();
  ASSERT_TRUE(args);
  // The fake recorded exactly one argument, equal to the URL.
  EXPECT_EQ(*args, std::vector<std::string>{url});
}

TEST(Opener, RefusedUrlsStartNothing) {
  FakeXdgOpen fake;
  opener::Opener opener;
  for (std::string_view url : {"-x", "", "https://a\nb"}) {
    auto opened = opener.open_url(url);
    ASSERT_FALSE(opened) << url;
    EXPECT_FALSE(opened.error().message.empty());
  }
  // ran also counts a half-written record, so even a start that was cut short would fail this
  // check.
  EXPECT_FALSE(fake.ran());
}

TEST(Opener, AMissingXdgOpenIsAnError) {
  TempDir empty;
  // An empty directory as PATH leaves no xdg-open to find.
  ScopedEnv path("PATH", empty.path().string());
  opener::Opener opener;
  auto opened = opener.open_url("https://example.org/");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind, fw::ErrorKind::not_found) << opened.error().message;
  EXPECT_NE(opened.error().message.find("xdg-open"), std::string::npos) << opened.error().message;
}

TEST(Opener, AProgramThatCannotBeExecutedIsAnError) {
  // The file exists and is executable but its interpreter does not, so starting it fails as io,
  // unlike the not_found of a missing program.
  FakeXdgOpen broken("#!/nonexistent/interpreter\n");
  opener::Opener opener;
  auto opened = opener.open_url("https://example.org/");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind, fw::ErrorKind::io) << opened.error().message;
  EXPECT_NE(opened.error().message.find("cannot start"), std::string::npos) << opened.error().message;
}

TEST(Opener, APageScriptIsOffered) {
  opener::Opener opener;
  auto scripts = opener.page_scripts();
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_NE(scripts[0].find("plugin:opener|open_url"), std::string::npos);
}

class OpenerCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // fake_ is declared first, so its PATH override is in place for every call and outlives app_,
    // which is destroyed before it.
    app_ = component_tests::start_app([](Builder& b) { b.plugin(make_opener()); }, opener_context());
    ASSERT_TRUE(app_);
    view_ = component_tests::open_main_view(app_);
    ASSERT_NE(view_, nullptr);
  }
  std::optional<std::pair<bool, std::string>> call(const std::string& command, const Json& args) {
    // In the reply, first says whether the call succeeded and second holds the result or the error
    // text.
    return view_->invoke(command, to_compact_json(args));
  }

  FakeXdgOpen fake_;
  component_tests::MemoryApp app_;
  memory::MemoryWebView* view_ = nullptr;
};

TEST_F(OpenerCommand, AUrlInScopeIsOpened) {
  auto reply = call("plugin:opener|open_url", {{"url", "mailto:someone@example.org?subject=a b"}});
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->first) << reply->second;
  auto args = fake_.arguments();
  ASSERT_TRUE(args);
  EXPECT_EQ(*args, std::vector<std::string>{"mailto:someone@example.org?subject=a b"});
}

TEST_F(OpenerCommand, AFailedOpeningTellsThePageNothingOfTheSystem) {
  TempDir empty;
  // Overrides the fake's PATH for this test only, so the call finds no xdg-open.
  ScopedEnv path("PATH", empty.path().string());
  LogCapture logs;
  auto reply = call("plugin:opener|open_url", {{"url", "https://example.org/"}});
  ASSERT_TRUE(reply);
  EXPECT_FALSE(reply->first);
  EXPECT_EQ(reply->second, opener::OPEN_FAILURE);
  // The page gets only the fixed OPEN_FAILURE text; the detail naming xdg-open goes to a single
  // log line under fw::opener.
  EXPECT_EQ(reply->second.find('/'), std::string::npos) << "no path reaches the page";
  const auto lines = logs.lines("fw::opener");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("xdg-open"), std::string::npos) << lines[0];
}

TEST_F(OpenerCommand, AUrlOutsideTheScopeIsRefusedWithTheOpenersText) {
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "kestrion://auth?code=1"}) {
    auto reply = call("plugin:opener|open_url", {{"url", url}});
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->first);
    // SCOPE_REFUSAL must appear somewhere in the reply text.
    EXPECT_NE(reply->second.find(opener::SCOPE_REFUSAL), std::string::npos) << reply->second;
  }
  EXPECT_FALSE(fake_.ran());
}

TEST_F(OpenerCommand, BadArgumentsAndOtherCommandsAreRefused) {
  struct Case {
    const char* command;
    Json args;
  };
  // In order: no url, a url that is not a string, an unknown extra key, a url the text check
  // refuses, and the two path commands, which are refused although granted.
  const Case cases[] = {
      {"plugin:opener|open_url", Json::object()},
      {"plugin:opener|open_url", {{"url", 42}}},
      {"plugin:opener|open_url", {{"url", "https://example.org/"}, {"with", "/bin/sh"}}},
      {"plugin:opener|open_url", {{"url", "https://a\nb"}}},
      {"plugin:opener|reveal_item_in_dir", {{"path", "/etc"}}},
      {"plugin:opener|open_path", {{"path", "/etc/passwd"}}},
  };
  for (const auto& c : cases) {
    auto reply = call(c.command, c.args);
    ASSERT_TRUE(reply) << c.command;
    EXPECT_FALSE(reply->first) << c.command << " " << c.args.dump();
  }
  EXPECT_FALSE(fake_.ran());
}

// The application's gate sees each call that the scope lets through, with its caller, and
// a refusal opens nothing.
TEST_F(OpenerCommand, TheApplicationsLaunchGateDecidesAfterTheScope) {
  auto* opener = app_.handle().component<opener::Opener>();
  ASSERT_NE(opener, nullptr);
  std::vector<std::string> asked;
  opener->set_launch_gate([&](const InvokeCall& call, std::string_view url) {
    asked.push_back(call.webview.label() + " " + std::string(url));
    return false;
  });
  // The file URL is out of scope and is refused before the gate, so asked holds only the in-scope
  // URLs, each with the label of the calling view.
  for (const char* url : {"https://example.org/", "file:///etc/passwd"}) {
    auto reply = call("plugin:opener|open_url", {{"url", url}});
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->first) << url;
  }
  auto refused = call("plugin:opener|open_url", {{"url", "mailto:a@example.org"}});
  ASSERT_TRUE(refused);
  // A gate that returns false gives GATE_REFUSAL, and nothing is started.
  EXPECT_EQ(refused->second, opener::GATE_REFUSAL);
  EXPECT_EQ(asked, (std::vector<std::string>{"main https://example.org/", "main mailto:a@example.org"}));
  EXPECT_FALSE(fake_.ran());
  // Native callers pass no gate.
  EXPECT_TRUE(opener->open_url("https://example.org/native"));
}

TEST(OpenerScopeFromTable, WithoutAScopeEntryPagesOpenNothing) {
  FakeXdgOpen fake;
  AppContext ctx = opener_context();
  // With the opener entry gone the commands stay granted, but the empty scope admits nothing.
  ctx.access.table.component_scopes.clear();
  auto t = component_tests::start_app([](Builder& b) { b.plugin(make_opener()); }, std::move(ctx));
  auto* view = component_tests::open_main_view(t);
  ASSERT_NE(view, nullptr);
  auto reply = view->invoke("plugin:opener|open_url", R"({"url":"https://example.org/"})");
  ASSERT_TRUE(reply);
  EXPECT_FALSE(reply->first);
  EXPECT_FALSE(fake.ran());
}

}  // namespace
}  // namespace fw
