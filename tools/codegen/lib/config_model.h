// The application configuration file (kestrion.conf.json) and its C++ form.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "expected.h"
#include "json_input.h"

namespace kestrion::codegen {

struct PackageDef {
  std::string name, version, authors, description, package_name;
};

// One window entry as assignments to the members of fw::WindowEntry, in the file's order.
struct WindowDef {
  std::string label;
  std::vector<std::pair<std::string, std::string>> assignments;  // member, C++ expression
};

struct ConfigDef {
  std::string product_name;
  std::string identifier;
  std::string web_assets_dir;
  PackageDef package;
  std::vector<WindowDef> windows;
  std::vector<std::pair<std::string, std::vector<std::string>>> csp;  // directive, sources
  std::vector<std::string> capabilities;
  std::vector<std::pair<std::string, std::string>> plugins;  // component, compact JSON
  std::vector<std::string> bundle_icons;
};

// `doc` has its placeholders substituted already.
Expected<ConfigDef> parse_config(const Json& doc, const std::string& file);

std::string emit_config_source(const ConfigDef& config, const std::string& inputs_note);

}  // namespace kestrion::codegen
