/*
 * Exercises the command access check. acl_allows takes an AclTable, whose granted and refused maps
 * key command names to entries, and a CallerContext holding the calling window and webview labels,
 * whether the page is local, and its parsed URL. The parameterised cases run each caller against
 * one small product table. The single tests then cover a caller with no URL, local versus remote
 * entries, refusal taking precedence, webview globs, the refusal text, and the glob and URL
 * pattern matchers that the entries are built from.
 */
#include "fw/acl.h"

#include <gtest/gtest.h>

#include "harness.h"
#include "test_support/case_names.h"

namespace fw {
namespace {

// Builds a caller for a locally served page. Only the window label varies, so cases can test which
// labels the entries cover.
CallerContext local_caller(std::string window = "main") {
  CallerContext c;
  c.window_label = std::move(window);
  c.webview_label = "main";
  c.local = true;
  c.page_url = weburl::Url::parse("app://localhost/index.html").value();
  return c;
}

// value() requires the text to parse, so every URL given to this helper must be a valid URL.
CallerContext remote_caller(std::string_view url, std::string window = "main") {
  CallerContext c;
  c.window_label = std::move(window);
  c.webview_label = "main";
  c.local = false;
  c.page_url = weburl::Url::parse(url).value();
  return c;
}

// Grants exactly two command names. Any other name, including a sibling command of the same
// component, has no entry and must be refused.
AclTable product_table() {
  AclTable t;
  t.granted["plugin:window|title"] = testing::product_entries();
  t.granted["plugin:opener|open_url"] = testing::product_entries();
  return t;
}

struct AclCase {
  const char* name;
  const char* command;
  CallerContext caller;
  bool allowed;
};

class AclTableTest : public ::testing::TestWithParam<AclCase> {};

TEST_P(AclTableTest, AdmitsExactlyTheGrantedCallers) {
  const auto& c = GetParam();
  EXPECT_EQ(acl_allows(product_table(), c.command, c.caller), c.allowed) << c.name;
}

// The cases pin the URL rules. Host matching folds case, and a written-out port 443 counts as no
// port. The bare product domain, plain http, wss, another port, a partner host, a host ending in
// the same letters without a dot boundary and a host that only starts with the domain are all
// refused. Window labels must match whole, so main2 fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, AclTableTest,
    ::testing::Values(
        AclCase{"local page", "plugin:window|title", local_caller(), true},
        AclCase{"hosted page", "plugin:opener|open_url",
                remote_caller("https://app.kestrion.example/docs/1?q=2#x"), true},
        AclCase{"other subdomain, deep path", "plugin:window|title",
                remote_caller("https://a.b.kestrion.example/x/y/z"), true},
        AclCase{"host case folded by the parser", "plugin:window|title",
                remote_caller("HTTPS://APP.KESTRION.EXAMPLE/"), true},
        AclCase{"command not granted", "plugin:window|set_title", local_caller(), false},
        AclCase{"command of another component", "plugin:opener|open_path",
                remote_caller("https://app.kestrion.example/"), false},
        AclCase{"window label not covered", "plugin:window|title", local_caller("mise-a-jour"), false},
        AclCase{"window label prefix only", "plugin:window|title", local_caller("main2"), false},
        AclCase{"bare product domain", "plugin:window|title", remote_caller("https://kestrion.example/"),
                false},
        AclCase{"plain http on the hosted host", "plugin:window|title",
                remote_caller("http://app.kestrion.example/"), false},
        AclCase{"explicit non-default port", "plugin:window|title",
                remote_caller("https://app.kestrion.example:8443/"), false},
        AclCase{"default port written out", "plugin:window|title",
                remote_caller("https://app.kestrion.example:443/"), true},
        AclCase{"partner page", "plugin:opener|open_url", remote_caller("https://pay.example/checkout"),
                false},
        AclCase{"suffix without a dot", "plugin:window|title", remote_caller("https://evilkestrion.example/"),
                false},
        AclCase{"product domain as a prefix", "plugin:window|title",
                remote_caller("https://kestrion.example.evil.test/"), false},
        AclCase{"wss is another scheme", "plugin:window|title", remote_caller("wss://app.kestrion.example/"),
                false}),
    kestrion::test_support::NameOfCase());

// Only the window label is set, so the caller carries no page URL and must be refused.
TEST(Acl, RemoteCallerWithoutUrlIsRefused) {
  CallerContext c;
  c.window_label = "main";
  EXPECT_FALSE(acl_allows(product_table(), "plugin:window|title", c));
}

// The Remote entry admits the remote caller, but the same caller marked local is refused, even
// though its URL still matches. The entry's kind is checked, not only the URL.
TEST(Acl, LocalCallerNeedsALocalEntry) {
  AclTable t;
  t.granted["plugin:window|title"] = {
      testing::entry_for(AccessContext::Kind::Remote, "https://*.kestrion.example/*")};
  auto c = remote_caller("https://app.kestrion.example/");
  EXPECT_TRUE(acl_allows(t, "plugin:window|title", c));
  c.local = true;
  EXPECT_FALSE(acl_allows(t, "plugin:window|title", c));
}

// The refused entry blocks the hosted page although the product table grants the command. The
// local caller, which that refused entry does not cover, still passes.
TEST(Acl, RefusedEntryWinsOverGrant) {
  auto t = product_table();
  t.refused["plugin:window|title"] = {
      testing::entry_for(AccessContext::Kind::Remote, "https://app.kestrion.example/*")};
  EXPECT_FALSE(acl_allows(t, "plugin:window|title", remote_caller("https://app.kestrion.example/")));
  EXPECT_TRUE(acl_allows(t, "plugin:window|title", local_caller()));
}

// The window label other is accepted here, so the webview glob alone decides: webview chrome
// matches chr* and webview main does not.
TEST(Acl, WebViewGlobCoversItsView) {
  AclTable t;
  AclEntry e;
  e.context.kind = AccessContext::Kind::Local;
  e.webviews.push_back(GlobPattern::parse("chr*").value());
  t.granted["plugin:event|emit"] = {e};
  auto c = local_caller("other");
  c.webview_label = "chrome";
  EXPECT_TRUE(acl_allows(t, "plugin:event|emit", c));
  c.webview_label = "main";
  EXPECT_FALSE(acl_allows(t, "plugin:event|emit", c));
}

TEST(Acl, RefusalText) {
  EXPECT_EQ(acl_refusal("plugin:window|set_title"), "Command plugin:window|set_title not allowed by ACL");
}

// Globs match the whole text and are case-sensitive: * spans any run, including an empty one, ?
// takes exactly one character, and a*b*c must still end on c.
TEST(GlobPattern, Wildcards) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  for (const Case& c : {Case{"main", "main", true}, Case{"main", "Main", false}, Case{"main", "main ", false},
                        Case{"m*n", "main", true}, Case{"m*n", "mainx", false}, Case{"*", "", true},
                        Case{"?ain", "main", true}, Case{"?ain", "ain", false},
                        Case{"a*b*c", "aXbYbZc", true}, Case{"a*b*c", "aXbYbZ", false}}) {
    EXPECT_EQ(GlobPattern::parse(c.pattern).value().matches(c.text), c.match) << c.pattern << " / " << c.text;
  }
}

// Each refused form shows a rule: a scheme is required, the host must not be empty, and * may not
// sit inside a label or form the whole host. A path is required, the port must be in range and not
// empty, and user info, a query and a scheme starting with a digit are all rejected.
TEST(UrlPattern, ParsesOnlyTheSupportedSubset) {
  for (const char* bad : {"app.kestrion.example/*", "https://", "https://a*b.example/*", "https://*/x",
                          "https://host", "https://host:99999/*", "https://host:/x", "https://u@host/*",
                          "https://host/a?b", "1http://host/*"}) {
    EXPECT_FALSE(UrlPattern::parse(bad).has_value()) << bad;
  }
  EXPECT_TRUE(UrlPattern::parse("https://*.kestrion.example/*").has_value());
  EXPECT_TRUE(UrlPattern::parse("http://127.0.0.1:8080/api/*").has_value());
}

TEST(UrlPattern, PortAndPathRules) {
  auto with_port = UrlPattern::parse("http://127.0.0.1:8080/api/*").value();
  EXPECT_TRUE(with_port.matches(weburl::Url::parse("http://127.0.0.1:8080/api/v1").value()));
  EXPECT_FALSE(with_port.matches(weburl::Url::parse("http://127.0.0.1/api/v1").value()));
  EXPECT_FALSE(with_port.matches(weburl::Url::parse("http://127.0.0.1:8080/other").value()));
  auto exact = UrlPattern::parse("https://app.kestrion.example/").value();
  EXPECT_TRUE(exact.matches(weburl::Url::parse("https://app.kestrion.example").value()));
  EXPECT_FALSE(exact.matches(weburl::Url::parse("https://app.kestrion.example/x").value()));
}

}  // namespace
}  // namespace fw
