/*
 * Tests remote_patterns, which collects URL patterns from the Remote access contexts of an ACL
 * table's granted entries. It also tests trusted_remote_pages, which turns those patterns into a
 * predicate over parsed URLs. The last test applies both to this build's own context. remote and
 * local build single ACL entries, and trusted parses a URL before asking the predicate.
 */
#include <gtest/gtest.h>

#include <string>

#include "build_settings.h"
#include "lib/run.h"
#include "lib/trusted_pages.h"

namespace kestrion::lib {
namespace {

// An entry whose access context is Remote with the given URL pattern.
fw::AclEntry remote(const char* pattern) {
  fw::AclEntry entry;
  entry.context.kind = fw::AccessContext::Kind::Remote;
  entry.context.url = fw::UrlPattern::parse(pattern).value();
  return entry;
}

// An entry with a Local access context and no URL.
fw::AclEntry local() {
  fw::AclEntry entry;
  entry.context.kind = fw::AccessContext::Kind::Local;
  return entry;
}

// A URL that fails to parse records a test failure and counts as untrusted.
bool trusted(const std::function<bool(const weburl::Url&)>& predicate, const std::string& url) {
  auto parsed = weburl::Url::parse(url);
  EXPECT_TRUE(parsed) << url;
  return parsed && predicate(*parsed);
}

TEST(TrustedPages, TheCapabilitysRemotePatternsOnceEach) {
  fw::AclTable table;
  table.granted["plugin:opener|open_url"] = {local(), remote("https://app.kestrion.example/*"),
                                             remote("https://*.kestrion.example/*")};
  table.granted["plugin:window|title"] = {remote("https://app.kestrion.example/*"), local()};
  table.refused["plugin:shell|open"] = {remote("https://pay.example/*")};
  // Local entries are skipped and the refused table is ignored. A pattern granted to two
  // capabilities appears once, so two remain, in the order first seen.
  auto patterns = remote_patterns(table);
  ASSERT_EQ(patterns.size(), 2u);
  EXPECT_EQ(patterns[0].text(), "https://app.kestrion.example/*");
  EXPECT_EQ(patterns[1].text(), "https://*.kestrion.example/*");

  auto predicate = trusted_remote_pages(std::move(patterns));
  EXPECT_TRUE(trusted(predicate, "https://app.kestrion.example/factures?id=3"));
  // The "*." pattern matches nested subdomains but not the bare domain, and the scheme must match
  // too.
  EXPECT_TRUE(trusted(predicate, "https://docs.eu.kestrion.example/"));
  EXPECT_FALSE(trusted(predicate, "https://kestrion.example/"));
  EXPECT_FALSE(trusted(predicate, "http://app.kestrion.example/"));
  EXPECT_FALSE(trusted(predicate, "https://pay.example/checkout"));
  // With no patterns, nothing is trusted.
  EXPECT_FALSE(trusted(trusted_remote_pages({}), "https://app.kestrion.example/"));
}

TEST(TrustedPages, TheHostedApplicationOfThisBuildIsTrustedAndAPartnerIsNot) {
  const auto context = build_context();
  auto predicate = trusted_remote_pages(remote_patterns(context.access.table));
  // A page under the build's target origin is trusted, while the payment domain is not.
  EXPECT_TRUE(trusted(predicate, std::string(settings::TARGET_URL) + "/tableau"));
  EXPECT_FALSE(trusted(predicate, "https://" + std::string(settings::PAYMENT_DOMAIN) + "/checkout"));
}

}  // namespace
}  // namespace kestrion::lib
