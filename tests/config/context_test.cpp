// The configuration record, package details, component settings and window icon as the
// application context carries them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

#include "command_inventory.h"
#include "config/app_context.h"
#include "config/assets.h"
#include "config/package.h"
#include "test_settings.h"

namespace kestrion::config {
namespace {

using namespace testing;

// The context is built on the first call, from the compiled asset table, and is then shared by
// every test in this file through a function-local static. Tests must therefore only read it and
// must not expect a freshly built one.
const fw::AppContext& context() {
  static const fw::AppContext built = build_app_context(compiled_asset_table());
  return built;
}

// The expected policy is rebuilt from the build's host settings. The directives are joined with ";
// " and no trailing separator, so both the count of ten and their order are part of what is
// compared.
TEST(AppContext, PolicyIsTheTenDirectivesWithTheBuildsHosts) {
  const std::string p = sub("https", s::PRODUCT_DOMAIN);
  // clang-format off
  const std::string directives[] = {
      "default-src 'self' " + p,
      "script-src 'self' 'unsafe-inline' 'unsafe-eval' " + p + " " + sub("https", s::WEB_ANALYTICS_SCRIPT_DOMAIN),
      "style-src 'self' 'unsafe-inline' " + p + " " + host(s::FONT_STYLES_HOST),
      "connect-src " + p + " " + sub("wss", s::PRODUCT_DOMAIN) + " " + sub("https", s::WORKERS_DOMAIN) + " " +
          sub("https", s::ERRORS_DOMAIN) + " " + sub("https", s::PRODUCT_ANALYTICS_DOMAIN) + " " +
          sub("https", s::WEB_ANALYTICS_INSIGHTS_DOMAIN) + " " + sub("https", s::IDP_MAIN_DOMAIN) + " " +
          sub("https", s::IDP_API_DOMAIN) + " " + sub("https", s::REALTIME_DB_DOMAIN) + " " +
          sub("wss", s::REALTIME_DB_DOMAIN) + " " + sub("https", s::PAYMENT_DOMAIN) + " " + sub("https", s::VIDEO_DOMAIN),
      "img-src 'self' https: data: blob:",
      "font-src 'self' " + host(s::FONT_FILES_HOST) + " " + p + " data:",
      "media-src 'self' https: blob:",
      "frame-src " + sub("https", s::PAYMENT_DOMAIN) + " " + host(s::IDP_SIGNIN_HOST) + " " + p + " " +
          sub("https", s::VIDEO_DOMAIN),
      "object-src 'none'",
      "base-uri 'self'",
  };
  // clang-format on
  std::string expected = directives[0];
  // The loop starts at index 1 because directive 0 already seeded the string, so the separator
  // only ever goes between two directives.
  for (std::size_t i = 1; i < std::size(directives); ++i) expected += "; " + directives[i];
  EXPECT_EQ(context().config.security.csp, expected);
  // Capabilities must be exactly the single "default" entry; any extra capability fails this
  // comparison.
  EXPECT_EQ(context().config.security.capabilities, std::vector<std::string>{"default"});
}

// The domain is split at each dot and the labels are reversed. For example, "app.example.com"
// gives labels app, example and com, which become "com.example.app." and then
// "com.example.app.desktop".
TEST(AppContext, IdentifierIsTheProductDomainReversedThenDesktop) {
  std::vector<std::string_view> labels;
  const std::string_view domain = s::PRODUCT_DOMAIN;
  for (std::size_t start = 0;;) {
    const std::size_t dot = domain.find('.', start);
    // On the last label `dot` is npos, and npos - start is still huge, so substr takes the rest of
    // the string; the break comes only after that final label is pushed.
    labels.push_back(domain.substr(start, dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  std::string expected;
  for (auto it = labels.rbegin(); it != labels.rend(); ++it) expected += std::string(*it) + ".";
  expected += "desktop";
  EXPECT_EQ(context().config.identifier, expected);
  EXPECT_EQ(context().config.product_name, "Kestrion");
}

TEST(AppContext, MainWindowEntryHasTheConfiguredValuesAndDefaults) {
  const auto& config = context().config;
  ASSERT_EQ(config.windows.size(), 1u);
  // Lookup is by exact label. "Main" differs from "main" only in case and still returns null, just
  // like an unknown label.
  EXPECT_EQ(config.window("other"), nullptr);
  EXPECT_EQ(config.window("Main"), nullptr);
  const fw::WindowEntry* w = config.window("main");
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(w->create);
  EXPECT_EQ(w->url, "index.html");
  EXPECT_EQ(w->title, "Kestrion");
  EXPECT_EQ(w->width, 1280);
  EXPECT_EQ(w->height, 800);
  EXPECT_EQ(w->min_width, 900);
  EXPECT_EQ(w->min_height, 600);
  // These optional limits, positions and the user agent must be left unset rather than given a
  // value.
  EXPECT_FALSE(w->max_width.has_value());
  EXPECT_FALSE(w->max_height.has_value());
  EXPECT_FALSE(w->x.has_value());
  EXPECT_FALSE(w->y.has_value());
  EXPECT_FALSE(w->user_agent.has_value());
  EXPECT_TRUE(w->center);
  EXPECT_TRUE(w->resizable && w->maximizable && w->minimizable && w->closable);
  EXPECT_EQ(w->title_bar_style, fw::TitleBarStyle::Overlay);
  EXPECT_TRUE(w->hidden_title);
  EXPECT_TRUE(w->zoom_hotkeys_enabled);
  EXPECT_TRUE(w->drag_drop_enabled && w->focus && w->visible && w->decorations);
  EXPECT_FALSE(w->fullscreen || w->maximized || w->transparent || w->always_on_top || w->skip_taskbar ||
               w->incognito || w->javascript_disabled);
}

// The version must come out as 1.1.0 both through the package's own to_string and through
// version_text, with empty pre-release and build parts.
TEST(AppContext, PackageDetailsCarryVersionOneOneZero) {
  const auto& package = context().package;
  EXPECT_EQ(package.name, "Kestrion");
  EXPECT_EQ(package.version.major, 1u);
  EXPECT_EQ(package.version.minor, 1u);
  EXPECT_EQ(package.version.patch, 0u);
  EXPECT_TRUE(package.version.pre_release.empty());
  EXPECT_TRUE(package.version.build.empty());
  EXPECT_EQ(package.version.to_string(), "1.1.0");
  EXPECT_EQ(version_text(), "1.1.0");
  EXPECT_EQ(package.authors, s::AUTHORS);
  EXPECT_EQ(package.description, "Kestrion Desktop Application");
  EXPECT_EQ(package.package_name, "kestrion-desktop");
}

TEST(AppContext, ComponentSettingsHoldExactlyDeepLinkShellAndUpdater) {
  const auto& plugins = context().config.plugins;
  std::vector<std::string> keys;
  // Keys are collected in the container's iteration order. The comparison then fails on any extra
  // component setting, any missing one, or the same three in another order.
  for (const auto& [name, value] : plugins) keys.push_back(name);
  EXPECT_EQ(keys, (std::vector<std::string>{"deep-link", "shell", "updater"}));

  EXPECT_EQ(plugins.at("deep-link"), fw::Json::parse(R"({"desktop":{"schemes":["kestrion"]}})"));
  EXPECT_EQ(plugins.at("shell"), fw::Json::parse(R"({"open":false})"));
  const fw::Json& updater = plugins.at("updater");
  ASSERT_TRUE(updater.is_object());
  // The size check pins the updater settings to exactly the three keys checked below.
  EXPECT_EQ(updater.size(), 3u);
  EXPECT_EQ(updater.at("endpoints"),
            fw::Json::array({"https://" + std::string(s::DOWNLOAD_HOST) + "/updater.json"}));
  EXPECT_EQ(updater.at("pubkey"), std::string(s::UPDATER_PUBKEY));
  // The key text's length is checked separately from its value and must be 152 characters.
  EXPECT_EQ(updater.at("pubkey").get<std::string>().size(), 152u);
  EXPECT_EQ(updater.at("windows"), fw::Json::parse(R"({"installMode":"quiet"})"));
}

TEST(AppContext, BundleIconsAndAssetsFolder) {
  EXPECT_EQ(context().config.bundle_icons,
            (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                      "icons/icon.icns", "icons/icon.ico"}));
  EXPECT_EQ(context().config.web_assets_dir, "../src");
}

TEST(AppContext, DefaultWindowIconIs32By32OpaqueRgbaOfTheMark) {
  const fw::Image& icon = context().default_window_icon;
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  // A 32 × 32 image at 4 bytes per pixel is 4096 bytes, and 1024 is the pixel count that every
  // alpha byte must cover.
  ASSERT_EQ(icon.rgba.size(), 4096u);
  std::size_t opaque = 0, white = 0;
  // The loop steps one pixel, four bytes, at a time: i is red, i + 1 green, i + 2 blue and i + 3
  // alpha. A pixel counts as white only if all three colour bytes are 255.
  for (std::size_t i = 0; i < icon.rgba.size(); i += 4) {
    opaque += icon.rgba[i + 3] == 255;
    white += icon.rgba[i] == 255 && icon.rgba[i + 1] == 255 && icon.rgba[i + 2] == 255;
  }
  EXPECT_EQ(opaque, 1024u);
  EXPECT_GT(white, 40u);   // the outline is drawn
  EXPECT_LT(white, 400u);  // and is an outline, not a fill
  // Corners are the near-black background.
  for (const std::size_t px : {std::size_t{0}, std::size_t{31}, std::size_t{31 * 32}, std::size_t{1023}}) {
    EXPECT_EQ(icon.rgba[px * 4], 17);
    EXPECT_EQ(icon.rgba[px * 4 + 1], 17);
    EXPECT_EQ(icon.rgba[px * 4 + 2], 18);
  }
}

TEST(AppContext, SlotHandsTheBuiltContextOverOnce) {
  ContextSlot slot;
  // An empty slot yields nothing. After app_context fills it, take hands the context over once and
  // the next take is empty again.
  EXPECT_FALSE(slot.take().has_value());
  app_context(slot, compiled_asset_table());
  auto taken = slot.take();
  ASSERT_TRUE(taken.has_value()) << taken.error().message;
  EXPECT_NE(taken->assets.entry("/index.html"), nullptr);
  // The built table must hold one granted entry per non-comment line of the list, so a line
  // repeated in the file would be counted twice here.
  EXPECT_EQ(taken->access.table.granted.size(), testing::listed_granted_commands().size());
  EXPECT_FALSE(slot.take().has_value());
}

}  // namespace
}  // namespace kestrion::config
