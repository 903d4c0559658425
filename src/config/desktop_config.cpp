/*
 * Fills the configuration record from the generated constants, the joined policy and the parsed
 * component settings.
 */
#include "config/desktop_config.h"

#include "config/csp.h"
#include "config/generated_tables.h"
#include "config/plugin_settings.h"

namespace kestrion::config {

namespace {

std::vector<std::string> to_strings(generated::Strings list) {
  return {list.begin(), list.end()};
}

}  // namespace

fw::Result<fw::DesktopConfig> desktop_config() {
  fw::DesktopConfig config;
  config.product_name = generated::kProductName;
  config.identifier = generated::kIdentifier;
  config.windows = generated::window_entries();
  config.security.csp = content_security_policy();
  config.security.capabilities = to_strings(generated::kCapabilities);
  config.web_assets_dir = generated::kWebAssetsDir;
  config.bundle_icons = to_strings(generated::kBundleIcons);
  // The component settings are the only step here that can fail; their error is returned unchanged
  // and the partly filled record is dropped.
  auto plugins = plugin_settings();
  if (!plugins) return std::unexpected(std::move(plugins.error()));
  config.plugins = std::move(*plugins);
  return config;
}

}  // namespace kestrion::config
