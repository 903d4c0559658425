// The tables that the build-time generators write from kestrion.conf.json, the capability
// files, the permission manifests and the start page (tools/codegen). Plain constant
// data: the functions of this module turn it into the framework's types.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "fw/context.h"

namespace kestrion::config::generated {

using Strings = std::span<const std::string_view>;

// --- kestrion.conf.json
struct CspDirective {
  std::string_view name;
  Strings sources;
};
struct PluginSetting {
  std::string_view component;
  std::string_view json;  // compact JSON object
};
struct PackageSpec {
  std::string_view name;
  std::string_view version;
  std::string_view authors;
  std::string_view description;
  std::string_view package_name;
};

extern const std::string_view kProductName;
extern const std::string_view kIdentifier;
extern const std::string_view kWebAssetsDir;
extern const std::span<const CspDirective> kCspDirectives;  // in the file's order
extern const Strings kCapabilities;
extern const std::span<const PluginSetting> kPluginSettings;  // in the file's order
extern const Strings kBundleIcons;
extern const PackageSpec kPackage;
std::vector<fw::WindowEntry> window_entries();

// --- capabilities resolved against the permission manifests
struct AclEntrySpec {
  bool local;
  std::string_view url;  // remote pattern; empty when local
  Strings windows;
  Strings webviews;
};
struct AclRow {
  std::string_view key;  // "plugin:<component>|<command>"
  std::span<const AclEntrySpec> entries;
};
struct ScopeSpec {
  std::string_view allow_json;  // JSON arrays
  std::string_view deny_json;
};
struct ComponentScopeRow {
  std::string_view component;
  ScopeSpec scope;
};
struct PermissionSpec {
  std::string_view identifier;
  Strings allow;
  Strings deny;
  bool has_scope;
  ScopeSpec scope;
};
struct PermissionSetSpec {
  std::string_view identifier;
  std::string_view description;
  Strings permissions;
};
struct ManifestSpec {
  std::string_view key;
  bool has_default;
  PermissionSetSpec default_set;
  std::span<const PermissionSpec> permissions;  // by identifier
};

extern const std::span<const AclRow> kGranted;  // keys in byte order
extern const std::span<const AclRow> kRefused;
extern const std::span<const ComponentScopeRow> kComponentScopes;
extern const std::span<const ManifestSpec> kManifests;  // keys in byte order

// --- the start page
struct AssetSpec {
  std::string_view key;  // with its leading slash
  std::string_view mime_type;
  bool brotli;
  std::span<const std::uint8_t> bytes;
  Strings script_hashes;  // "'sha256-...'"
};

extern const std::span<const AssetSpec> kAssets;

}  // namespace kestrion::config::generated
