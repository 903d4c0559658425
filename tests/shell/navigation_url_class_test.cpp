/*
 * Checks classify_url, host_in_list and is_loopback_host, which together sort a parsed URL into
 * InApp, ThirdParty, External or Blocked. The table shows https hosts matched against the product
 * and partner lists by whole-label suffix, case-folded and with trailing dots ignored. Plain http,
 * mailto, tel and sms go External, and loopback http counts as InApp only when allowed. Other
 * schemes such as about, blob, javascript, data, file, ws, wss and ftp are blocked.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "build_settings.h"
#include "navigation/url_class.h"

namespace kestrion::navigation {
namespace {

using settings::PRODUCT_DOMAIN;

struct ClassCase {
  std::string url;
  bool allow_loopback;
  UrlClass expected;
};

// Builds scheme, domain and path from pieces; the path defaults to "/".
std::string d(std::string_view prefix, std::string_view domain, std::string_view suffix = "/") {
  return std::string(prefix) + std::string(domain) + std::string(suffix);
}

TEST(ClassifyUrl, FollowsTheSchemeAndHostRules) {
  const std::string product(PRODUCT_DOMAIN);
  // An upper-case copy of the product domain, made with ASCII toupper, shows that capitals in the
  // input still classify as InApp.
  std::string upper = product;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const ClassCase cases[] = {
      {d("https://", PRODUCT_DOMAIN), false, UrlClass::InApp},
      {d("https://app.", PRODUCT_DOMAIN, "/x?y#z"), false, UrlClass::InApp},
      {d("https://a.b.", PRODUCT_DOMAIN), false, UrlClass::InApp},
      {d("https://app.", PRODUCT_DOMAIN, "./"), false, UrlClass::InApp},  // trailing dot
      {"https://APP." + upper + "/", false, UrlClass::InApp},             // capitals before parsing
      {d("http://www.", PRODUCT_DOMAIN), false, UrlClass::External},      // lists not consulted for http
      {d("https://evil", PRODUCT_DOMAIN), false, UrlClass::External},     // glued in front
      {d("https://", PRODUCT_DOMAIN, ".evil.test/"), false, UrlClass::External},  // continued
      {d("https://", settings::PAYMENT_DOMAIN), false, UrlClass::ThirdParty},
      {d("https://player.", settings::VIDEO_DOMAIN), false, UrlClass::ThirdParty},
      {d("https://", settings::IDP_SIGNIN_HOST), false, UrlClass::ThirdParty},
      {d("https://x.", settings::IDP_SIGNIN_HOST), false, UrlClass::ThirdParty},
      {d("https://other.", settings::IDP_MAIN_DOMAIN), false, UrlClass::External},
      {"https://example.org/", false, UrlClass::External},
      {"mailto:someone@example.org", false, UrlClass::External},
      {"tel:+33100000000", false, UrlClass::External},
      {"sms:+33100000000?body=x", false, UrlClass::External},
      {"app://localhost/index.html", false, UrlClass::InApp},
      // The asset protocol is not served over http here: a page on that host is anyone's.
      {"http://app.localhost/index.html", false, UrlClass::External},
      {"http://app.localhost:47645/", false, UrlClass::External},
      {"http://app.localhost:47645/", true, UrlClass::External},
      {"about:blank", false, UrlClass::Blocked},
      {"blob:https://example.org/uuid", false, UrlClass::Blocked},
      {"javascript:alert(1)", false, UrlClass::Blocked},
      {"data:text/html,hi", false, UrlClass::Blocked},
      {"file:///etc/passwd", false, UrlClass::Blocked},
      {"ws://example.org/", false, UrlClass::Blocked},
      {"wss://example.org/", false, UrlClass::Blocked},
      {"ftp://example.org/", false, UrlClass::Blocked},
      {"http://127.0.0.1:8080/", false, UrlClass::External},
      {"http://127.0.0.1:8080/", true, UrlClass::InApp},
      {"http://[::1]/", true, UrlClass::InApp},
      {"https://127.0.0.1/", true, UrlClass::External},  // the loopback rule is http only
  };
  // Copied into a vector so the conditional subdomain case can be appended.
  std::vector<ClassCase> all(std::begin(cases), std::end(cases));
  // A subdomain of the payment partner, unless the demo build put that partner on an address.
  if (std::isalpha(static_cast<unsigned char>(settings::PAYMENT_DOMAIN.front()))) {
    all.push_back({d("https://checkout.", settings::PAYMENT_DOMAIN), false, UrlClass::ThirdParty});
  }
  for (const auto& c : all) {
    auto url = weburl::Url::parse(c.url);
    ASSERT_TRUE(url.has_value()) << c.url;
    // Compared through to_string so that a failure prints readable class names.
    EXPECT_EQ(to_string(classify_url(*url, c.allow_loopback)), to_string(c.expected)) << c.url;
  }
}

TEST(ClassifyUrl, HttpOnLocalhostNeedsLoopbackAllowed) {
  auto url = weburl::Url::parse("http://localhost:3000/");
  ASSERT_TRUE(url);
  EXPECT_EQ(classify_url(*url, false), UrlClass::External);
  EXPECT_EQ(classify_url(*url, true), UrlClass::InApp);
}

TEST(HostInList, TrailingDotsCaseAndBoundaries) {
  // Trace: one or more trailing dots are dropped before matching; a host made only of dots, or an
  // empty one, matches nothing; a label glued in front or appended after does not match; a
  // punycode label is not equal to the listed one.
  const std::string_view list[] = {"kestrion.example", "pay.example"};
  struct Case {
    std::string_view host;
    bool expected;
  } cases[] = {
      {"kestrion.example", true},
      {"kestrion.example.", true},
      {"kestrion.example..", true},
      {"APP.Kestrion.Example", true},
      {"a.pay.example", true},
      {"evilkestrion.example", false},
      {"kestrion.example.evil", false},
      {"example", false},
      {".", false},
      {"...", false},
      {"", false},
      {"xn--kestrion-9za.example", false},
  };
  for (const auto& c : cases) EXPECT_EQ(host_in_list(c.host, list), c.expected) << c.host;
}

TEST(HostInList, NonAsciiBytesAreNotLowerCased) {
  // Only ASCII letters are case-folded: the upper-case "É" bytes differ from the lower-case ones
  // and do not match.
  const std::string_view list[] = {"\xc3\xa9t\xc3\xa9.example"};
  EXPECT_TRUE(host_in_list("\xc3\xa9t\xc3\xa9.example", list));
  EXPECT_FALSE(host_in_list("\xc3\x89T\xc3\x89.example", list));
}

TEST(IsLoopbackHost, ExactForms) {
  // The forms must match exactly: no case folding, no trailing dot, no other 127.x address, with
  // IPv6 loopback accepted with or without brackets.
  for (std::string_view host : {"localhost", "127.0.0.1", "[::1]", "::1"})
    EXPECT_TRUE(is_loopback_host(host)) << host;
  for (std::string_view host : {"LOCALHOST", "localhost.", "127.0.0.2", "[::2]", ""}) {
    EXPECT_FALSE(is_loopback_host(host)) << host;
  }
}

}  // namespace
}  // namespace kestrion::navigation
