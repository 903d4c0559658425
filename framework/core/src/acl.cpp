/*
 * Decides whether a caller may run a command. An entry applies when its label globs pick the
 * caller's window or web view and its context fits: a local page, or a remote page whose URL a URL
 * pattern matches. acl_allows checks the refused rows before the granted ones, so a refusal beats
 * any grant. Label and path matching share one iterative wildcard routine, and acl_refusal builds
 * the error text for a denied command.
 */
#include "fw/acl.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace fw {
namespace {

// Iterative wildcard match; `single` enables '?' as one character.
bool wildcard_match(std::string_view pattern, std::string_view text, bool single) noexcept {
  // Greedy matching with one backtrack point, the last '*' seen; on a mismatch that star absorbs
  // one more text character and matching resumes after it. Example: pattern "a*c", text "abbc":
  // 'a' matches, '*' sets star=1 and resume=1, 'c' fails on 'b' twice, and t moves to 3, where 'c'
  // matches.
  std::size_t p = 0, t = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    // '?' is a wildcard only when `single` is true; URL paths pass false, so there it would be
    // literal.
    if (p < pattern.size() && (pattern[p] == text[t] || (single && pattern[p] == '?'))) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Only trailing stars can match the empty rest, so "a*" matches "a"; any other pattern character
  // left over fails.
  return p == pattern.size();
}

std::string lower(std::string_view s) {
  std::string out(s);
  // Each char goes through unsigned char before tolower, since a negative char value is undefined
  // for it.
  std::ranges::transform(out, out.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool valid_scheme(std::string_view s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s.front()))) return false;
  return std::ranges::all_of(
      s, [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; });
}

bool entry_matches(const AclEntry& entry, const CallerContext& caller) noexcept {
  // An empty `windows` or `webviews` list matches nothing, so an entry needs at least one glob
  // that fits.
  const bool window_ok =
      std::ranges::any_of(entry.windows,
                          [&](const GlobPattern& g) { return g.matches(caller.window_label); }) ||
      std::ranges::any_of(entry.webviews,
                          [&](const GlobPattern& g) { return g.matches(caller.webview_label); });
  if (!window_ok) return false;
  if (entry.context.kind == AccessContext::Kind::Local) return caller.local;
  // A remote entry needs both a known page URL and a URL pattern; if either is missing the entry
  // never applies.
  return !caller.local && caller.page_url && entry.context.url &&
         entry.context.url->matches(*caller.page_url);
}

bool any_entry_matches(const std::map<std::string, std::vector<AclEntry>, std::less<>>& rows,
                       std::string_view command, const CallerContext& caller) noexcept {
  // A command with no row matches nothing, so acl_allows refuses any command not granted by
  // default.
  auto it = rows.find(command);
  if (it == rows.end()) return false;
  return std::ranges::any_of(it->second, [&](const AclEntry& e) { return entry_matches(e, caller); });
}

}  // namespace

Result<GlobPattern> GlobPattern::parse(std::string_view pattern) {
  // Only emptiness is checked; text without '*' or '?' matches just that exact label.
  if (pattern.empty()) return error("empty label pattern");
  GlobPattern g;
  g.text_ = std::string(pattern);
  return g;
}

bool GlobPattern::matches(std::string_view text) const noexcept {
  return wildcard_match(text_, text, true);
}

Result<UrlPattern> UrlPattern::parse(std::string_view pattern) {
  const auto sep = pattern.find("://");
  if (sep == std::string_view::npos) return error("URL pattern {} has no scheme", pattern);
  UrlPattern out;
  out.text_ = std::string(pattern);
  out.scheme_ = lower(pattern.substr(0, sep));
  if (!valid_scheme(out.scheme_)) return error("URL pattern {} has an invalid scheme", pattern);
  std::string_view rest = pattern.substr(sep + 3);
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos) return error("URL pattern {} has no path", pattern);
  std::string_view authority = rest.substr(0, slash);
  out.path_glob_ = std::string(rest.substr(slash));
  if (out.path_glob_.find_first_of("?#") != std::string::npos)
    return error("URL pattern {}: queries and fragments are not supported", pattern);
  if (authority.find('@') != std::string_view::npos)
    return error("URL pattern {}: credentials are not supported", pattern);

  std::string_view host = authority;
  std::optional<std::string_view> port;
  // A bracketed IPv6 host keeps its brackets, and a port may only follow as "]:n"; the rfind(':')
  // below would otherwise split inside the address.
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return error("URL pattern {} has an invalid host", pattern);
    host = authority.substr(0, close + 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return error("URL pattern {} has an invalid host", pattern);
      port = after.substr(1);
    }
  } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.starts_with("*.")) {
    out.any_subdomain_ = true;
    host.remove_prefix(2);
  }
  if (host.empty() || host.find('*') != std::string_view::npos)
    return error("URL pattern {}: the host may only begin with \"*.\"", pattern);
  out.host_ = lower(host);
  if (port) {
    // At most five digits keeps stoul from overflowing; the range check then refuses 65536 to
    // 99999.
    if (port->empty() || port->size() > 5 ||
        !std::ranges::all_of(*port, [](unsigned char c) { return std::isdigit(c); }))
      return error("URL pattern {} has an invalid port", pattern);
    const unsigned long value = std::stoul(std::string(*port));
    if (value > 65535) return error("URL pattern {} has an invalid port", pattern);
    out.port_ = static_cast<std::uint16_t>(value);
  }
  return out;
}

bool UrlPattern::matches(const weburl::Url& url) const noexcept {
  if (url.scheme() != scheme_) return false;
  const auto host = url.host();
  if (!host) return false;
  // Example: host_ "d.test" (6 chars) and host "a.d.test" (8): 8 > 7, the suffix fits and index 1
  // is '.', so it matches; "xd.test" fails the dot check.
  if (any_subdomain_) {
    // At least one label in front: "*.d" never matches d itself.
    if (host->size() <= host_.size() + 1 || !host->ends_with(host_) ||
        (*host)[host->size() - host_.size() - 1] != '.')
      return false;
  } else if (*host != host_) {
    return false;
  }
  if (port_) {
    if (url.port_or_default() != port_) return false;
  } else if (url.port()) {
    return false;  // no port in the pattern: the scheme's default port only
  }
  return wildcard_match(path_glob_, url.path(), false);
}

bool acl_allows(const AclTable& table, std::string_view command, const CallerContext& caller) noexcept {
  // The refused table is checked first, so one matching refusal wins over any number of grants.
  if (any_entry_matches(table.refused, command, caller)) return false;
  return any_entry_matches(table.granted, command, caller);
}

std::string acl_refusal(std::string_view command) {
  std::string text = "Command ";
  text += command;
  text += " not allowed by ACL";
  return text;
}

}  // namespace fw
