// The generated tables word for word: the list of granted command names in every build, and
// the policy and the access patterns with the product's own values when the build has the
// release defaults (the release-tests configuration).
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "command_inventory.h"
#include "config/access.h"
#include "config/app_context.h"
#include "config/assets.h"
#include "test_settings.h"

namespace kestrion::config {
namespace {

using namespace testing;

bool release_defaults() {
  return !s::DEMO && s::PRODUCT_DOMAIN == "kestrion.example" &&
         s::TARGET_URL == "https://app.kestrion.example";
}

// The list the access table is held against (access_table_test.cpp) names commands that
// exist, once each, in the table's bytewise key order.
TEST(GeneratedTables, ListedCommandsAreManifestCommandsInKeyOrder) {
  const std::vector<std::string> listed = listed_granted_commands();
  ASSERT_FALSE(listed.empty()) << KESTRION_GRANTED_COMMANDS_FILE;
  EXPECT_TRUE(std::ranges::is_sorted(listed));
  EXPECT_EQ(std::ranges::adjacent_find(listed), listed.end());
  const std::set<std::string> known = manifest_commands();
  for (const auto& name : listed) EXPECT_TRUE(known.contains(name)) << name << " is no manifest's command";
}

TEST(GeneratedTables, PolicyIsTheProductsOwnWordForWord) {
  if (!release_defaults()) GTEST_SKIP() << "the build does not have the release defaults";
  const auto context = build_app_context(compiled_asset_table());
  EXPECT_EQ(
      context.config.security.csp,
      "default-src 'self' https://*.kestrion.example; "
      "script-src 'self' 'unsafe-inline' 'unsafe-eval' https://*.kestrion.example "
      "https://*.web-analytics.example; "
      "style-src 'self' 'unsafe-inline' https://*.kestrion.example https://fonts.example; "
      "connect-src https://*.kestrion.example wss://*.kestrion.example https://*.workers.example "
      "https://*.errors.example https://*.product-analytics.example https://*.insights.web-analytics.example "
      "https://*.idp.example https://*.idpapis.example https://*.realtime-db.example "
      "wss://*.realtime-db.example "
      "https://*.pay.example https://*.video.example; "
      "img-src 'self' https: data: blob:; "
      "font-src 'self' https://fontfiles.example https://*.kestrion.example data:; "
      "media-src 'self' https: blob:; "
      "frame-src https://*.pay.example https://accounts.idp.example https://*.kestrion.example "
      "https://*.video.example; "
      "object-src 'none'; "
      "base-uri 'self'");
  EXPECT_EQ(context.config.identifier, "example.kestrion.desktop");
}

TEST(GeneratedTables, AccessPatternsAreTheProductsOwn) {
  if (!release_defaults()) GTEST_SKIP() << "the build does not have the release defaults";
  auto data = access_data();
  ASSERT_TRUE(data.has_value()) << data.error().message;
  for (const auto& [key, entries] : data->table.granted) {
    ASSERT_EQ(entries.size(), 3u) << key;
    ASSERT_TRUE(entries[1].context.url && entries[2].context.url) << key;
    EXPECT_EQ(entries[1].context.url->text(), "https://app.kestrion.example/*") << key;
    EXPECT_EQ(entries[2].context.url->text(), "https://*.kestrion.example/*") << key;
  }
}

}  // namespace
}  // namespace kestrion::config
