// The command inventory the tests hold the generated access table against, read from its
// sources: the list of granted commands (granted_commands.txt, reviewed by hand) and the
// permission manifests themselves (framework/permissions).
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fw/support/json.h"

namespace kestrion::config::testing {

// The granted commands as pages call them ("plugin:window|title"), in the file's order.
inline std::vector<std::string> listed_granted_commands() {
  std::ifstream in(KESTRION_GRANTED_COMMANDS_FILE);
  std::vector<std::string> names;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != '#') names.push_back(line);
  }
  return names;
}

// One permission manifest as its file has it.
struct ManifestSource {
  std::string key;     // "core:window", "opener"
  std::string plugin;  // the component name pages call: "window", "opener"; "" for "core"
  std::vector<std::string> commands;
  std::size_t extra_permissions = 0;  // written out in "permissions", besides allow-/deny-<command>
  std::size_t default_set = 0;
};

// Every manifest of framework/permissions, by key.
inline std::vector<ManifestSource> manifest_sources() {
  std::vector<ManifestSource> manifests;
  for (const auto& file : std::filesystem::directory_iterator(KESTRION_PERMISSIONS_DIR)) {
    if (file.path().extension() != ".json") continue;
    std::ifstream in(file.path());
    std::stringstream text;
    text << in.rdbuf();
    const fw::Json json = fw::Json::parse(text.str());
    ManifestSource m;
    m.key = json.at("component").get<std::string>();
    m.plugin = m.key.starts_with("core:") ? m.key.substr(5) : m.key == "core" ? "" : m.key;
    m.commands = json.at("commands").get<std::vector<std::string>>();
    m.extra_permissions = json.contains("permissions") ? json["permissions"].size() : 0;
    m.default_set = json.at("default").at("permissions").size();
    manifests.push_back(std::move(m));
  }
  std::ranges::sort(manifests, {}, &ManifestSource::key);
  return manifests;
}

// Every command some manifest names, as pages call it.
inline std::set<std::string> manifest_commands() {
  std::set<std::string> names;
  for (const auto& m : manifest_sources()) {
    for (const auto& command : m.commands) names.insert("plugin:" + m.plugin + "|" + command);
  }
  return names;
}

}  // namespace kestrion::config::testing
