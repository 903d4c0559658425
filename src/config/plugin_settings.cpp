/*
 * Parses each component's compact JSON settings and keys them by component name; the first value
 * that fails the strict parse ends the build, with an error naming the component.
 */
#include "config/plugin_settings.h"

#include "config/generated_tables.h"
#include "fw/support/json.h"

namespace kestrion::config {

fw::Result<fw::PluginSettings> plugin_settings() {
  fw::PluginSettings settings;
  for (const auto& [component, json] : generated::kPluginSettings) {
    auto value = fw::parse_json_strict(json);
    if (!value) return fw::error("settings of {}: {}", component, value.error().message);
    settings.emplace(std::string(component), std::move(*value));
  }
  return settings;
}

}  // namespace kestrion::config
