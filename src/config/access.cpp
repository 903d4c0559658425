/*
 * Turns the generated access tables into the framework's access data. access_data fills the
 * granted rows, then the refused rows, then the component scopes, then the manifests, and returns
 * at the first part that fails to parse. Each row's entries are built by entry, which parses a URL
 * pattern for remote entries and the window and webview label patterns through globs. Scopes come
 * from two strictly parsed JSON arrays, and error texts carry the row key, component or manifest
 * key of the failing row.
 */
#include "config/access.h"

#include "base/stand_in_port.h"
#include "config/generated_tables.h"
#include "fw/support/json.h"

namespace kestrion::config {

namespace {

using Rows = std::map<std::string, std::vector<fw::AclEntry>, std::less<>>;

// Parses the patterns in order and stops at the first that fails, naming the row key and the
// pattern text; an empty list gives an empty vector.
fw::Result<std::vector<fw::GlobPattern>> globs(generated::Strings patterns, std::string_view key) {
  std::vector<fw::GlobPattern> out;
  out.reserve(patterns.size());
  for (const auto text : patterns) {
    auto glob = fw::GlobPattern::parse(text);
    if (!glob) return fw::error("{}: label pattern {}: {}", key, text, glob.error().message);
    out.push_back(std::move(*glob));
  }
  return out;
}

// A local entry keeps no URL pattern: its context kind alone marks it local, and the spec's url
// text is not read.
fw::Result<fw::AclEntry> entry(const generated::AclEntrySpec& spec, std::string_view key) {
  fw::AclEntry out;
  if (spec.local) {
    out.context.kind = fw::AccessContext::Kind::Local;
  } else {
    // The demo build's stand-in origin moves with the run's stand-in port.
    auto url = fw::UrlPattern::parse(base::on_stand_in_port(spec.url));
    if (!url) return fw::error("{}: URL pattern {}: {}", key, spec.url, url.error().message);
    out.context.kind = fw::AccessContext::Kind::Remote;
    out.context.url = std::move(*url);
  }
  // Windows are parsed before webviews, so when both lists hold a bad pattern the window pattern's
  // error is the one reported.
  auto windows = globs(spec.windows, key);
  if (!windows) return std::unexpected(std::move(windows.error()));
  auto webviews = globs(spec.webviews, key);
  if (!webviews) return std::unexpected(std::move(webviews.error()));
  out.windows = std::move(*windows);
  out.webviews = std::move(*webviews);
  return out;
}

fw::Status fill_rows(std::span<const generated::AclRow> specs, Rows& rows) {
  for (const auto& row : specs) {
    std::vector<fw::AclEntry> entries;
    entries.reserve(row.entries.size());
    for (const auto& spec : row.entries) {
      auto built = entry(spec, row.key);
      if (!built) return std::unexpected(std::move(built.error()));
      entries.push_back(std::move(*built));
    }
    // emplace keeps the first entries stored under a key, so a later row with the same key would
    // leave the map unchanged.
    rows.emplace(std::string(row.key), std::move(entries));
  }
  return {};
}

fw::Result<std::vector<fw::Json>> json_list(std::string_view text) {
  auto parsed = fw::parse_json_strict(text);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  // Valid JSON that is not an array, such as an object, is refused, with the list text quoted in
  // the message.
  if (!parsed->is_array()) return fw::error("scope list {} is not an array", text);
  return std::vector<fw::Json>(parsed->begin(), parsed->end());
}

fw::Result<fw::ComponentScope> scope(const generated::ScopeSpec& spec) {
  auto allow = json_list(spec.allow_json);
  if (!allow) return std::unexpected(std::move(allow.error()));
  auto deny = json_list(spec.deny_json);
  if (!deny) return std::unexpected(std::move(deny.error()));
  return fw::ComponentScope{std::move(*allow), std::move(*deny)};
}

std::vector<std::string> to_strings(generated::Strings list) {
  return {list.begin(), list.end()};
}

fw::Result<fw::PermissionManifest> manifest(const generated::ManifestSpec& spec) {
  fw::PermissionManifest out;
  // Without has_default the manifest's default set is left as the default-constructed value.
  if (spec.has_default) {
    out.default_set =
        fw::PermissionSet{std::string(spec.default_set.identifier), std::string(spec.default_set.description),
                          to_strings(spec.default_set.permissions)};
  }
  for (const auto& permission : spec.permissions) {
    fw::Permission built{std::string(permission.identifier), to_strings(permission.allow),
                         to_strings(permission.deny), std::nullopt};
    if (permission.has_scope) {
      auto lists = scope(permission.scope);
      if (!lists) return fw::error("{}: {}: {}", spec.key, permission.identifier, lists.error().message);
      built.scope = std::move(*lists);
    }
    // Permissions are keyed by identifier; with emplace, the first permission of a repeated
    // identifier is the one kept.
    out.permissions.emplace(built.identifier, std::move(built));
  }
  return out;
}

}  // namespace

fw::Result<fw::AccessData> access_data() {
  fw::AccessData data;
  if (auto done = fill_rows(generated::kGranted, data.table.granted); !done)
    return std::unexpected(std::move(done.error()));
  if (auto done = fill_rows(generated::kRefused, data.table.refused); !done)
    return std::unexpected(std::move(done.error()));
  // Scope errors are prefixed here with the component, since scope's own message names only the
  // list text.
  for (const auto& row : generated::kComponentScopes) {
    auto lists = scope(row.scope);
    if (!lists) return fw::error("scope of {}: {}", row.component, lists.error().message);
    data.table.component_scopes.emplace(std::string(row.component), std::move(*lists));
  }
  for (const auto& spec : generated::kManifests) {
    auto built = manifest(spec);
    if (!built) return std::unexpected(std::move(built.error()));
    data.manifests.emplace(std::string(spec.key), std::move(*built));
  }
  return data;
}

}  // namespace kestrion::config
