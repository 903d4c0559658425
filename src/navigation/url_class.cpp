/*
 * Sorts URLs into the four UrlClass values by scheme, then by host against the build's domain
 * lists. classify_url uses host_in_list for https hosts and is_loopback_host for http, which
 * counts as in-app only when the caller allows loopback.
 */
#include "navigation/url_class.h"

#include <string>

#include "fw/webview.h"

namespace kestrion::navigation {

bool host_in_list(std::string_view host, std::span<const std::string_view> domains) {
  while (!host.empty() && host.back() == '.') host.remove_suffix(1);
  if (host.empty()) return false;
  std::string lowered(host);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  const std::string_view h = lowered;
  for (std::string_view domain : domains) {
    if (h == domain) return true;
    // The dot keeps look-alikes out: "evilkestrion.example" and "kestrion.example.evil".
    if (h.size() > domain.size() && h.ends_with(domain) && h[h.size() - domain.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

bool is_in_app_host(std::string_view host) {
  return host_in_list(host, IN_APP_DOMAINS);
}

bool is_loopback_host(std::string_view host) noexcept {
  // The comparison is exact and case-sensitive; both the bracketed and the bare IPv6 form are
  // accepted.
  return host == "localhost" || host == "127.0.0.1" || host == "[::1]" || host == "::1";
}

UrlClass classify_url(const weburl::Url& url, bool allow_loopback) noexcept {
  const std::string_view scheme = url.scheme();
  if (scheme == "tel" || scheme == "sms" || scheme == "mailto") return UrlClass::External;
  // Asset-scheme URLs are in-app whatever their host.
  if (scheme == fw::ASSET_SCHEME) return UrlClass::InApp;
  const auto host = url.host();
  if (scheme == "https") {
    if (!host || host->empty()) return UrlClass::Blocked;
    if (host_in_list(*host, IN_APP_DOMAINS)) return UrlClass::InApp;
    if (host_in_list(*host, THIRD_PARTY_DOMAINS)) return UrlClass::ThirdParty;
    return UrlClass::External;
  }
  if (scheme == "http") {
    if (!host || host->empty()) return UrlClass::Blocked;
    // The shell's pages are served on the asset scheme, never over http on SHELL_HOST: any
    // local process could answer on that host, so it earns no trust here.
    if (allow_loopback && is_loopback_host(*host)) return UrlClass::InApp;
    return UrlClass::External;
  }
  // Any other scheme, such as file or javascript, is Blocked.
  return UrlClass::Blocked;
}

std::string_view to_string(UrlClass value) noexcept {
  switch (value) {
    case UrlClass::InApp:
      return "InApp";
    case UrlClass::External:
      return "External";
    case UrlClass::ThirdParty:
      return "ThirdParty";
    case UrlClass::Blocked:
      return "Blocked";
  }
  // Reached only for a value outside the enum.
  return "Blocked";
}

}  // namespace kestrion::navigation
