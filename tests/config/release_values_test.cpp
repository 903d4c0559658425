// The generated tables word for word: the granted command names in every build, and the
// policy and the access patterns with the product's own values when the build has the
// release defaults (the release-tests configuration).
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

TEST(GeneratedTables, GrantTheNinetyFiveCommandsByName) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> components = {
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
        "supports_multiple_windows", "toolkit_version", "version"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"}},
      {"opener", {"open_url", "reveal_item_in_dir"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory"}},
      {"resources", {"close"}},
      {"shell", {"open"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
        "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
        "set_visible"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window", {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
                  "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
                  "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
                  "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
                  "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
                  "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
                  "scale_factor",       "scene_identifier",   "theme",           "title"}},
  };
  std::vector<std::string> expected;
  for (const auto& [component, commands] : components) {
    for (const auto& command : commands) expected.push_back("plugin:" + component + "|" + command);
  }
  ASSERT_EQ(expected.size(), 95u);
  auto data = access_data();
  ASSERT_TRUE(data.has_value()) << data.error().message;
  std::vector<std::string> granted;
  for (const auto& [key, entries] : data->table.granted) granted.push_back(key);
  EXPECT_EQ(granted, expected);  // in key order, bytewise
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
