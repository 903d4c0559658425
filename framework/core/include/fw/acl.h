// The resolved access table: which "plugin:<component>|<command>" a page may invoke.
// Patterns are parsed once when the table is built, never per call.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fw/support/json.h"
#include "fw/support/result.h"
#include "weburl/url.h"

namespace fw {

// Glob over a label: '*' matches any run of characters, '?' one character.
class GlobPattern {
 public:
  static Result<GlobPattern> parse(std::string_view pattern);
  bool matches(std::string_view text) const noexcept;
  const std::string& text() const noexcept { return text_; }

 private:
  std::string text_;
};

// A URL pattern in the subset used by capabilities: "<scheme>://<host>/<path>", where the
// host may begin with "*." (any subdomain, at least one label) and '*' in the path matches
// anything. Matching is done on parsed URLs: scheme and host exactly; without a port in the
// pattern only URLs on the scheme's default port match, with one only that port; the glob
// covers the whole serialized path; query and fragment are not looked at. A pattern needs
// a path ("https://h" alone does not parse).
class UrlPattern {
 public:
  static Result<UrlPattern> parse(std::string_view pattern);
  bool matches(const weburl::Url& url) const noexcept;
  const std::string& text() const noexcept { return text_; }

 private:
  std::string text_;
  std::string scheme_;
  std::string host_;  // without the "*." prefix
  bool any_subdomain_ = false;
  std::optional<std::uint16_t> port_;
  std::string path_glob_;
};

struct AccessContext {
  enum class Kind : std::uint8_t { Local, Remote } kind = Kind::Local;
  std::optional<UrlPattern> url;  // Remote only
};

struct AclEntry {
  AccessContext context;
  std::vector<GlobPattern> windows;
  std::vector<GlobPattern> webviews;
  std::optional<std::uint64_t> scope;
};

// Allow and deny lists of JSON values a component checks its arguments against.
struct ComponentScope {
  std::vector<Json> allow;
  std::vector<Json> deny;
};

struct AclTable {
  std::map<std::string, std::vector<AclEntry>, std::less<>> granted;  // ordered bytewise
  std::map<std::string, std::vector<AclEntry>, std::less<>> refused;
  std::map<std::uint64_t, ComponentScope> entry_scopes;
  std::map<std::string, ComponentScope, std::less<>> component_scopes;
};

struct Permission {
  std::string identifier;
  std::vector<std::string> allow_commands;
  std::vector<std::string> deny_commands;
  std::optional<ComponentScope> scope;
};
struct PermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> permissions;
};
struct PermissionManifest {
  std::optional<PermissionSet> default_set;
  std::map<std::string, Permission, std::less<>> permissions;
  std::map<std::string, PermissionSet, std::less<>> sets;
};

struct AccessData {
  AclTable table;
  std::map<std::string, PermissionManifest, std::less<>> manifests;  // keyed by component
};

// Who is calling, as the bridge sees it when a message arrives.
struct CallerContext {
  std::string window_label;
  std::string webview_label;
  bool local = false;                   // asset origin or a scheme the application registered
  std::optional<weburl::Url> page_url;  // URL of the sending document (the committed one)
};

// Does the table admit `command` (full "plugin:x|y" name) for this caller? A matching
// refused entry wins; otherwise a granted entry must match: one of its window globs the
// window label (or one of its web-view globs the web-view label), and its context the
// caller (Local for local pages, Remote with a pattern that the page URL matches).
bool acl_allows(const AclTable& table, std::string_view command, const CallerContext& caller) noexcept;

// The refusal text, "Command {} not allowed by ACL".
std::string acl_refusal(std::string_view command);

}  // namespace fw
