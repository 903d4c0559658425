// Permission manifests, capabilities, and their resolution into the access table.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "expected.h"
#include "json_input.h"

namespace kestrion::codegen {

struct ScopeLists {
  std::vector<Json> allow;
  std::vector<Json> deny;
  bool operator==(const ScopeLists&) const = default;
};

struct PermissionDef {
  std::string identifier;
  std::vector<std::string> allow;  // commands
  std::vector<std::string> deny;
  std::optional<ScopeLists> scope;
};

struct PermissionSetDef {
  std::string identifier;
  std::string description;
  std::vector<std::string> permissions;  // "id" of the same manifest, or "manifest:id"
};

struct ManifestDef {
  std::string file;
  std::string key;  // e.g. "core:window", "opener"
  std::vector<std::string> commands;
  std::map<std::string, PermissionDef> permissions;  // by identifier
  std::optional<PermissionSetDef> default_set;
};

struct CapabilityDef {
  std::string file;
  std::string identifier;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  bool local = true;
  std::vector<std::string> remote_urls;
  std::vector<std::string> permissions;  // "manifest:id"
};

struct ResolvedEntry {
  bool local = true;
  std::string url;  // remote only
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  bool operator==(const ResolvedEntry&) const = default;
};

struct ResolvedAccess {
  std::map<std::string, std::vector<ResolvedEntry>> granted;  // "plugin:<component>|<command>"
  std::map<std::string, std::vector<ResolvedEntry>> refused;
  std::map<std::string, ScopeLists> component_scopes;
  std::map<std::string, ManifestDef> manifests;  // by key
};

// The name pages use for a manifest's commands: the core groups go by their group name.
std::string acl_component(const std::string& manifest_key);

Expected<ManifestDef> parse_manifest(const Json& doc, const std::string& file);
Expected<CapabilityDef> parse_capability(const Json& doc, const std::string& file);

// Checks every default set of every manifest and resolves the capabilities against them.
Expected<ResolvedAccess> resolve_access(std::vector<ManifestDef> manifests,
                                        const std::vector<CapabilityDef>& capabilities);

// Syntax checks shared with the tests: the subset of patterns the framework parses.
bool is_valid_label_glob(std::string_view pattern);
bool is_valid_url_pattern(std::string_view pattern);

}  // namespace kestrion::codegen
