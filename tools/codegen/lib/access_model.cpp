#include "access_model.h"

#include <algorithm>
#include <regex>
#include <set>
#include <utility>

#include "fields.h"

namespace kestrion::codegen {

namespace {

bool matches(const std::string& text, const char* pattern) {
  return std::regex_match(text, std::regex(pattern));
}

std::string dashed(std::string command) {
  std::replace(command.begin(), command.end(), '_', '-');
  return command;
}

Expected<std::vector<Json>> get_json_list(const Json& object, std::string_view key, const Where& where) {
  const Json* value = member(object, key);
  if (!value) return std::vector<Json>{};
  if (!value->is_array()) return where.key(key).error("expected a list");
  return std::vector<Json>(value->begin(), value->end());
}

Expected<ScopeLists> parse_scope(const Json& node, const Where& where) {
  if (auto ok = expect_object(node, where, {"allow", "deny"}); !ok) return fail(ok.error());
  auto allow = get_json_list(node, "allow", where);
  if (!allow) return fail(allow.error());
  auto deny = get_json_list(node, "deny", where);
  if (!deny) return fail(deny.error());
  if (allow->empty() && deny->empty()) return where.error("a scope needs an allow or a deny list");
  return ScopeLists{std::move(*allow), std::move(*deny)};
}

Expected<std::vector<std::string>> get_commands(const Json& object, std::string_view key, const Where& where,
                                                const std::vector<std::string>& known) {
  auto list = get_strings(object, key, where, false, true);
  if (!list) return fail(list.error());
  for (std::size_t i = 0; i < list->size(); ++i) {
    if (std::find(known.begin(), known.end(), (*list)[i]) == known.end()) {
      return where.key(key).index(i).error("'" + (*list)[i] + "' is not a command of this component");
    }
  }
  return list;
}

Expected<PermissionDef> parse_extra_permission(const Json& node, const Where& where,
                                               const std::vector<std::string>& commands) {
  if (auto ok = expect_object(node, where, {"identifier", "commands", "scope"}); !ok) return fail(ok.error());
  auto identifier = get_string(node, "identifier", where);
  if (!identifier) return fail(identifier.error());
  if (!matches(*identifier, "[a-z][a-z0-9-]*")) {
    return where.key("identifier")
        .error("'" + *identifier + "' is not a permission identifier (a-z, 0-9, '-')");
  }
  PermissionDef permission{*identifier, {}, {}, std::nullopt};
  if (const Json* granted = member(node, "commands")) {
    const Where at = where.key("commands");
    if (auto ok = expect_object(*granted, at, {"allow", "deny"}); !ok) return fail(ok.error());
    auto allow = get_commands(*granted, "allow", at, commands);
    if (!allow) return fail(allow.error());
    auto deny = get_commands(*granted, "deny", at, commands);
    if (!deny) return fail(deny.error());
    permission.allow = std::move(*allow);
    permission.deny = std::move(*deny);
  }
  if (const Json* scope = member(node, "scope")) {
    auto lists = parse_scope(*scope, where.key("scope"));
    if (!lists) return fail(lists.error());
    permission.scope = std::move(*lists);
  }
  const bool names_commands = !permission.allow.empty() || !permission.deny.empty();
  if (!names_commands && !permission.scope)
    return where.error("the permission names no command and carries no scope");
  if (names_commands && permission.scope) {
    return where.error(
        "a permission with commands cannot carry a scope; give the scope a permission of its own");
  }
  return permission;
}

std::optional<std::pair<std::string, std::string>> split_reference(const std::string& reference) {
  const auto colon = reference.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == reference.size()) return std::nullopt;
  return std::pair{reference.substr(0, colon), reference.substr(colon + 1)};
}

struct Expanded {
  const ManifestDef* manifest;
  const PermissionDef* permission;
};

class Resolver {
 public:
  explicit Resolver(const std::map<std::string, ManifestDef>& manifests) : manifests_(manifests) {}

  Expected<void> expand(const std::string& manifest_key, const std::string& id, const Where& origin,
                        std::vector<Expanded>& out) {
    const std::string name = manifest_key + ":" + id;
    const auto found = manifests_.find(manifest_key);
    if (found == manifests_.end())
      return origin.error("'" + name + "' names no known component ('" + manifest_key + "')");
    const ManifestDef& manifest = found->second;

    if (std::find(stack_.begin(), stack_.end(), name) != stack_.end()) {
      std::string cycle;
      for (const auto& step : stack_) cycle += step + " -> ";
      return origin.error("permission sets form a cycle: " + cycle + name);
    }
    if (id != "default") {
      const auto permission = manifest.permissions.find(id);
      if (permission == manifest.permissions.end()) {
        return origin.error("'" + name + "' is not a permission of component '" + manifest_key + "'");
      }
      out.push_back({&manifest, &permission->second});
      return {};
    }
    if (!manifest.default_set) return origin.error("component '" + manifest_key + "' has no default set");

    stack_.push_back(name);
    const Where set_origin = Where(manifest.file).key("default").key("permissions");
    for (const auto& entry : manifest.default_set->permissions) {
      auto reference = split_reference(entry);
      auto done = reference ? expand(reference->first, reference->second, set_origin, out)
                            : expand(manifest_key, entry, set_origin, out);
      if (!done) {
        stack_.pop_back();
        return done;
      }
    }
    stack_.pop_back();
    return {};
  }

 private:
  const std::map<std::string, ManifestDef>& manifests_;
  std::vector<std::string> stack_;
};

void add_unique(std::vector<ResolvedEntry>& entries, const ResolvedEntry& entry) {
  if (std::find(entries.begin(), entries.end(), entry) == entries.end()) entries.push_back(entry);
}

void add_unique(std::vector<Json>& values, const std::vector<Json>& more) {
  for (const auto& value : more) {
    if (std::find(values.begin(), values.end(), value) == values.end()) values.push_back(value);
  }
}

}  // namespace

std::string acl_component(const std::string& manifest_key) {
  constexpr std::string_view core_prefix = "core:";
  return manifest_key.starts_with(core_prefix) ? manifest_key.substr(core_prefix.size()) : manifest_key;
}

bool is_valid_label_glob(std::string_view pattern) {
  return !pattern.empty() &&
         std::all_of(pattern.begin(), pattern.end(), [](char ch) { return ch > 0x20 && ch < 0x7f; });
}

bool is_valid_url_pattern(std::string_view pattern) {
  static const std::regex form(
      R"(([a-z][a-z0-9+.-]*)://(\*\.)?[a-z0-9-]+(\.[a-z0-9-]+)*(:([0-9]{1,5}))?/[\x21-\x7e]*)");
  std::match_results<std::string_view::const_iterator> parts;
  if (!std::regex_match(pattern.begin(), pattern.end(), parts, form)) return false;
  return !parts[5].matched || std::stoul(parts[5].str()) <= 65535;
}

Expected<ManifestDef> parse_manifest(const Json& doc, const std::string& file) {
  const Where where(file);
  if (auto ok = expect_object(doc, where, {"component", "commands", "permissions", "default"}); !ok) {
    return fail(ok.error());
  }
  ManifestDef manifest;
  manifest.file = file;
  auto key = get_string(doc, "component", where);
  if (!key) return fail(key.error());
  if (!matches(*key, "[a-z][a-z0-9-]*(:[a-z][a-z0-9-]*)?")) {
    return where.key("component").error("'" + *key + "' is not a component name");
  }
  manifest.key = *key;

  auto commands = get_strings(doc, "commands", where, true, false);
  if (!commands) return fail(commands.error());
  std::set<std::string> seen;
  for (std::size_t i = 0; i < commands->size(); ++i) {
    const auto& command = (*commands)[i];
    if (!matches(command, "[a-z][a-z0-9_]*")) {
      return where.key("commands").index(i).error("'" + command + "' is not a command name (a-z, 0-9, '_')");
    }
    if (!seen.insert(command).second)
      return where.key("commands").index(i).error("'" + command + "' is listed twice");
    manifest.permissions["allow-" + dashed(command)] = {
        "allow-" + dashed(command), {command}, {}, std::nullopt};
    manifest.permissions["deny-" + dashed(command)] = {
        "deny-" + dashed(command), {}, {command}, std::nullopt};
  }
  manifest.commands = std::move(*commands);

  if (const Json* extra = member(doc, "permissions")) {
    const Where at = where.key("permissions");
    if (!extra->is_array()) return at.error("expected a list of permissions");
    for (std::size_t i = 0; i < extra->size(); ++i) {
      auto permission = parse_extra_permission((*extra)[i], at.index(i), manifest.commands);
      if (!permission) return fail(permission.error());
      if (manifest.permissions.contains(permission->identifier)) {
        return at.index(i).error("permission '" + permission->identifier + "' is already defined");
      }
      manifest.permissions[permission->identifier] = std::move(*permission);
    }
  }

  if (const Json* set = member(doc, "default")) {
    const Where at = where.key("default");
    if (auto ok = expect_object(*set, at, {"description", "permissions"}); !ok) return fail(ok.error());
    auto description = get_optional_string(*set, "description", at);
    if (!description) return fail(description.error());
    auto permissions = get_strings(*set, "permissions", at, true, true);
    if (!permissions) return fail(permissions.error());
    manifest.default_set = PermissionSetDef{"default", description->value_or(""), std::move(*permissions)};
  }
  return manifest;
}

Expected<CapabilityDef> parse_capability(const Json& doc, const std::string& file) {
  const Where where(file);
  if (auto ok = expect_object(
          doc, where, {"identifier", "description", "windows", "webviews", "local", "remote", "permissions"});
      !ok) {
    return fail(ok.error());
  }
  CapabilityDef capability;
  capability.file = file;
  auto identifier = get_string(doc, "identifier", where);
  if (!identifier) return fail(identifier.error());
  if (!matches(*identifier, "[A-Za-z0-9_-]+")) {
    return where.key("identifier").error("'" + *identifier + "' is not a capability identifier");
  }
  capability.identifier = *identifier;
  if (auto description = get_optional_string(doc, "description", where); !description)
    return fail(description.error());

  for (auto [key, target] :
       {std::pair{"windows", &capability.windows}, std::pair{"webviews", &capability.webviews}}) {
    auto globs = get_strings(doc, key, where, false, true);
    if (!globs) return fail(globs.error());
    for (std::size_t i = 0; i < globs->size(); ++i) {
      if (!is_valid_label_glob((*globs)[i])) {
        return where.key(key).index(i).error("'" + (*globs)[i] + "' is not a label pattern");
      }
    }
    *target = std::move(*globs);
  }
  if (capability.windows.empty() && capability.webviews.empty()) {
    return where.error("the capability covers no window and no web view");
  }

  auto local = get_bool(doc, "local", where, true);
  if (!local) return fail(local.error());
  capability.local = *local;

  if (const Json* remote = member(doc, "remote")) {
    const Where at = where.key("remote");
    if (auto ok = expect_object(*remote, at, {"urls"}); !ok) return fail(ok.error());
    auto urls = get_strings(*remote, "urls", at, true, true);
    if (!urls) return fail(urls.error());
    for (std::size_t i = 0; i < urls->size(); ++i) {
      if (!is_valid_url_pattern((*urls)[i])) {
        return at.key("urls").index(i).error("'" + (*urls)[i] +
                                             "' is not a URL pattern of the form scheme://host/path");
      }
    }
    capability.remote_urls = std::move(*urls);
  }
  if (!capability.local && capability.remote_urls.empty()) {
    return where.error("the capability grants to no page: local is false and no remote URL is given");
  }

  auto permissions = get_strings(doc, "permissions", where, true, true);
  if (!permissions) return fail(permissions.error());
  capability.permissions = std::move(*permissions);
  return capability;
}

Expected<ResolvedAccess> resolve_access(std::vector<ManifestDef> manifests,
                                        const std::vector<CapabilityDef>& capabilities) {
  ResolvedAccess out;
  for (auto& manifest : manifests) {
    if (const auto found = out.manifests.find(manifest.key); found != out.manifests.end()) {
      return fail(manifest.file + ": component '" + manifest.key + "' is already defined by " +
                  found->second.file);
    }
    std::string key = manifest.key;
    out.manifests.emplace(std::move(key), std::move(manifest));
  }

  Resolver resolver(out.manifests);
  for (const auto& [key, manifest] : out.manifests) {
    if (!manifest.default_set) continue;
    std::vector<Expanded> unused;
    if (auto done = resolver.expand(key, "default", Where(manifest.file), unused); !done)
      return fail(done.error());
  }

  std::set<std::string> identifiers;
  for (const auto& capability : capabilities) {
    const Where where = Where(capability.file).key("permissions");
    if (!identifiers.insert(capability.identifier).second) {
      return fail(capability.file + ": capability '" + capability.identifier + "' is defined twice");
    }
    std::vector<Expanded> expanded;
    for (std::size_t i = 0; i < capability.permissions.size(); ++i) {
      const auto& reference = capability.permissions[i];
      auto parts = split_reference(reference);
      if (!parts) return where.index(i).error("'" + reference + "' must be written <component>:<identifier>");
      if (auto done = resolver.expand(parts->first, parts->second, where.index(i), expanded); !done) {
        return fail(done.error());
      }
    }

    std::vector<ResolvedEntry> entries;
    if (capability.local) entries.push_back({true, {}, capability.windows, capability.webviews});
    for (const auto& url : capability.remote_urls)
      entries.push_back({false, url, capability.windows, capability.webviews});

    for (const auto& [manifest, permission] : expanded) {
      const std::string component = acl_component(manifest->key);
      for (const auto& command : permission->allow) {
        for (const auto& entry : entries)
          add_unique(out.granted["plugin:" + component + "|" + command], entry);
      }
      for (const auto& command : permission->deny) {
        for (const auto& entry : entries)
          add_unique(out.refused["plugin:" + component + "|" + command], entry);
      }
      if (permission->scope) {
        auto& scope = out.component_scopes[component];
        add_unique(scope.allow, permission->scope->allow);
        add_unique(scope.deny, permission->scope->deny);
      }
    }
  }
  return out;
}

}  // namespace kestrion::codegen
