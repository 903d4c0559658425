// The resolved access table: its shape, and what each page of the system may invoke.
#include <gtest/gtest.h>

#include <algorithm>

#include "command_inventory.h"
#include "config/access.h"
#include "fw/acl.h"
#include "test_settings.h"
#include "weburl/url.h"

namespace kestrion::config {
namespace {

using namespace testing;

// The failure message prints a page as its position in this list, so reordering the list changes
// those messages.
enum class Page {
  StartPage,
  Hosted,
  OtherSubdomain,
  Partner,
  BareProductDomain,
  PlainHttp,
  TitleBar,
  UpdateDetails
};

// Local pages get true and no URL; remote pages get false and the parsed URL.
fw::CallerContext caller(Page page) {
  auto remote = [](std::string window, std::string webview, const std::string& url) {
    auto parsed = weburl::Url::parse(url);
    EXPECT_TRUE(parsed.has_value()) << url;
    // A URL that fails to parse fails the test and leaves the caller without an origin.
    return fw::CallerContext{std::move(window), std::move(webview), false,
                             parsed ? std::optional(*parsed) : std::nullopt};
  };
  switch (page) {
    case Page::StartPage:
      return {"main", "main", true, std::nullopt};
    case Page::Hosted:
      return remote("main", "main", std::string(s::TARGET_URL) + "/dashboard?tab=1");
    case Page::OtherSubdomain:
      return remote("main", "main", "https://docs." + std::string(s::PRODUCT_DOMAIN) + "/a/b");
    case Page::Partner:
      // Lies outside both URL patterns, so even title is refused from it.
      return remote("main", "main", "https://" + std::string(s::PAYMENT_DOMAIN) + "/checkout");
    case Page::BareProductDomain:
      // The product domain itself: the subdomain pattern does not match it, as its open_url
      // decision shows.
      return remote("main", "main", "https://" + std::string(s::PRODUCT_DOMAIN) + "/");
    case Page::PlainHttp:
      // Same path as the hosted page but over plain http; open_url is refused from it.
      return remote("main", "main", "http://" + target_authority() + "/dashboard");
    case Page::TitleBar:
      // Same window as the start page under another webview label; grants list no webviews, so
      // this page is decided by window main alone.
      return {"main", "chrome", true, std::nullopt};
    case Page::UpdateDetails:
      // A window other than main, which is the only window every entry lists, so each command
      // tried from it is refused.
      return {"mise-a-jour", "mise-a-jour", true, std::nullopt};
  }
  // Reached only for a value outside the enum; the switch names all eight.
  return {};
}

struct Decision {
  const char* command;
  Page page;
  bool allowed;
};

TEST(AccessTable, ShapeAndDecisions) {
  auto data = access_data();
  ASSERT_TRUE(data.has_value()) << data.error().message;
  const fw::AclTable& table = data->table;

  // Shape: the listed commands, each Local / hosted origin / product subdomains, all for
  // window main.
  const std::string hosted_pattern = std::string(s::TARGET_URL) + "/*";
  // Needs at least one label before the product domain, which is why BareProductDomain is refused.
  const std::string subdomain_pattern = "https://*." + std::string(s::PRODUCT_DOMAIN) + "/*";
  const std::size_t listed = listed_granted_commands().size();
  ASSERT_GT(listed, 0u);
  EXPECT_EQ(table.granted.size(), listed);
  std::size_t window_patterns = 0, url_patterns = 0;
  for (const auto& [key, entries] : table.granted) {
    EXPECT_TRUE(key.starts_with("plugin:") && key.find('|') != std::string::npos) << key;
    // Every granted command has exactly three entries, in this order: local, hosted origin,
    // product subdomains.
    ASSERT_EQ(entries.size(), 3u) << key;
    EXPECT_EQ(entries[0].context.kind, fw::AccessContext::Kind::Local) << key;
    EXPECT_FALSE(entries[0].context.url.has_value()) << key;
    ASSERT_TRUE(entries[1].context.url && entries[2].context.url) << key;
    EXPECT_EQ(entries[1].context.url->text(), hosted_pattern) << key;
    EXPECT_EQ(entries[2].context.url->text(), subdomain_pattern) << key;
    for (const auto& entry : entries) {
      ASSERT_EQ(entry.windows.size(), 1u) << key;
      EXPECT_EQ(entry.windows[0].text(), "main") << key;
      EXPECT_TRUE(entry.webviews.empty()) << key;
      EXPECT_FALSE(entry.scope.has_value()) << key;
      window_patterns += entry.windows.size() + entry.webviews.size();
      url_patterns += entry.context.url.has_value() ? 1 : 0;
    }
  }
  // Each entry has one window and no webviews, which gives 3 per command; only two of the three
  // entries carry a URL.
  EXPECT_EQ(window_patterns, 3 * listed);
  EXPECT_EQ(url_patterns, 2 * listed);
  EXPECT_TRUE(table.refused.empty());
  EXPECT_TRUE(table.entry_scopes.empty());
  // Only opener has a component scope, and it allows mail, phone and web links.
  ASSERT_EQ(table.component_scopes.size(), 1u);
  const fw::ComponentScope& opener = table.component_scopes.at("opener");
  EXPECT_EQ(opener.allow,
            (std::vector<fw::Json>{
                {{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}}));
  EXPECT_TRUE(opener.deny.empty());

  // Per manifest, as its file has it: an allow- and a deny- permission per command besides
  // the ones written out, its default set; and the listed commands of its component granted.
  const auto sources = manifest_sources();
  const auto names = listed_granted_commands();
  ASSERT_EQ(data->manifests.size(), sources.size());
  // Walks the map and the source list in step, so the sources must come in the map's key order.
  auto manifest = data->manifests.begin();
  for (const auto& source : sources) {
    EXPECT_EQ(manifest->first, source.key);
    // For example, a source with 3 commands and 1 extra permission expects 7.
    EXPECT_EQ(manifest->second.permissions.size(), 2 * source.commands.size() + source.extra_permissions)
        << source.key;
    ASSERT_TRUE(manifest->second.default_set.has_value()) << source.key;
    EXPECT_EQ(manifest->second.default_set->identifier, "default");
    EXPECT_EQ(manifest->second.default_set->description, "");
    EXPECT_EQ(manifest->second.default_set->permissions.size(), source.default_set) << source.key;
    EXPECT_TRUE(manifest->second.sets.empty()) << source.key;
    const std::string prefix = "plugin:" + source.plugin + "|";
    auto of_component = [&](const std::string& key) { return key.starts_with(prefix); };
    std::size_t granted = 0;
    for (const auto& [key, entries] : table.granted) granted += of_component(key) ? 1 : 0;
    // Counting the prefixed keys on both sides checks that every listed command is granted under
    // its own component.
    EXPECT_EQ(granted, static_cast<std::size_t>(std::ranges::count_if(names, of_component))) << source.key;
    ++manifest;
  }
  // A scope-only permission: it has no commands, and its allow list equals the opener scope in the
  // table.
  const fw::Permission& urls = data->manifests.at("opener").permissions.at("allow-default-urls");
  EXPECT_TRUE(urls.allow_commands.empty() && urls.deny_commands.empty());
  ASSERT_TRUE(urls.scope.has_value());
  EXPECT_EQ(urls.scope->allow, opener.allow);
  EXPECT_EQ(data->manifests.at("opener").permissions.at("allow-open-url").allow_commands,
            std::vector<std::string>{"open_url"});
  EXPECT_EQ(data->manifests.at("opener").permissions.at("deny-open-url").deny_commands,
            std::vector<std::string>{"open_url"});

  // Decisions of the invoke bridge.
  const Decision decisions[] = {
      {"plugin:window|title", Page::Hosted, true},
      {"plugin:window|title", Page::StartPage, true},
      {"plugin:window|title", Page::OtherSubdomain, true},
      {"plugin:window|title", Page::TitleBar, true},
      {"plugin:window|internal_toggle_maximize", Page::Hosted, true},
      {"plugin:app|toolkit_version", Page::StartPage, true},
      {"plugin:event|listen", Page::Hosted, true},
      {"plugin:opener|open_url", Page::Hosted, true},
      {"plugin:opener|open_url", Page::OtherSubdomain, true},
      {"plugin:shell|open", Page::Hosted, true},  // the shell component refuses it itself
      {"plugin:window|start_dragging", Page::Hosted, false},
      {"plugin:window|start_dragging", Page::StartPage, false},
      {"plugin:window|set_title", Page::Hosted, false},
      {"plugin:window|set_title", Page::TitleBar, false},
      {"plugin:window|close", Page::Hosted, false},
      {"plugin:opener|open_path", Page::Hosted, false},
      {"plugin:opener|open_path", Page::StartPage, false},
      {"plugin:opener|open_url", Page::Partner, false},
      {"plugin:opener|open_url", Page::BareProductDomain, false},
      {"plugin:opener|open_url", Page::PlainHttp, false},
      {"plugin:window|title", Page::Partner, false},
      {"plugin:window|title", Page::UpdateDetails, false},
      {"plugin:opener|open_url", Page::UpdateDetails, false},
      {"plugin:event|emit", Page::UpdateDetails, false},
      {"plugin:updater|check", Page::Hosted, false},
      {"plugin:updater|check", Page::StartPage, false},
      {"plugin:deep-link|get_current", Page::Hosted, false},
      {"plugin:log|log", Page::StartPage, false},
      {"plugin:window-state|save_window_state", Page::Hosted, false},
      {"plugin:window-state|restore_state", Page::StartPage, false},
      {"plugin:window-state|filename", Page::Hosted, false},
      {"plugin:webview|set_webview_zoom", Page::Hosted, false},
      {"plugin:app|app_hide", Page::StartPage, false},
      {"plugin:shell|execute", Page::Hosted, false},
  };
  // On failure the page prints as its enum position.
  for (const auto& d : decisions) {
    EXPECT_EQ(fw::acl_allows(table, d.command, caller(d.page)), d.allowed)
        << d.command << " from page #" << static_cast<int>(d.page);
  }
}

// The listed names themselves, in key order: a table that grants another command in place
// of one of them fails here.
TEST(AccessTable, GrantsExactlyTheListedCommands) {
  auto data = access_data();
  ASSERT_TRUE(data.has_value()) << data.error().message;
  const std::vector<std::string> expected = listed_granted_commands();
  // Prints the inventory file so an empty list points at where the names came from.
  ASSERT_FALSE(expected.empty()) << KESTRION_GRANTED_COMMANDS_FILE;
  std::vector<std::string> granted;
  for (const auto& [key, entries] : data->table.granted) granted.push_back(key);
  // Vector equality checks the names and their order together.
  EXPECT_EQ(granted, expected);
}

}  // namespace
}  // namespace kestrion::config
