/*
 * Produces the log form of a URL. It picks a rule by lower-cased scheme or by the
 * exchange-endpoint prefix, strips what that rule hides, then caps the length.
 */
#include "navigation/redact.h"

#include "base/labels.h"
#include "base/stand_in_port.h"
#include "build_settings.h"

namespace kestrion::navigation {
namespace {

std::string lower_scheme(std::string_view url) {
  const auto colon = url.find(':');
  // No colon means no scheme; the empty result matches no rule, so the URL is only length-capped.
  if (colon == std::string_view::npos) return {};
  std::string scheme(url.substr(0, colon));
  for (char& c : scheme) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return scheme;
}

// The URL up to its query or fragment, each of which is replaced by the mark.
std::string without_query_and_fragment(std::string_view url) {
  const auto query = url.find('?');
  const auto fragment = url.find('#');
  const auto cut = std::min(query, fragment);
  std::string out(url.substr(0, cut));
  // A query after a fragment belongs to the fragment: "a#x?y" becomes "a#…".
  if (query != std::string_view::npos && query < fragment) out.append("?").append(REDACTED);
  if (fragment != std::string_view::npos) out.append("#").append(REDACTED);
  return out;
}

bool is_exchange_endpoint(std::string_view url) {
  static const std::string endpoint = base::on_stand_in_port(settings::EXCHANGE_ENDPOINT);
  if (!url.starts_with(endpoint)) return false;
  // The prefix must end at the string's end or at a query or fragment, so a longer path that
  // merely starts like the endpoint is left whole.
  return url.size() == endpoint.size() || url[endpoint.size()] == '?' || url[endpoint.size()] == '#';
}

// Cuts at `limit` bytes without splitting a UTF-8 sequence.
std::string cut(std::string text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  text.append(REDACTED);
  return text;
}

}  // namespace

std::string redact_url(std::string_view url) {
  const std::string scheme = lower_scheme(url);
  std::string out;
  if (scheme == base::APP_SCHEME || is_exchange_endpoint(url)) {
    out = without_query_and_fragment(url);
  } else if (scheme == "data") {
    const std::string_view rest = url.substr(scheme.size() + 1);
    const auto end = rest.find_first_of(";,");
    // Keeps the original-case prefix and the media type: "data:text/plain;base64,AAAA" becomes
    // "data:text/plain…".
    out = std::string(url.substr(0, scheme.size() + 1)) + std::string(rest.substr(0, end));
    if (end != std::string_view::npos) out.append(REDACTED);
  } else {
    out = std::string(url);
  }
  return cut(std::move(out), MAX_LOGGED_URL_BYTES);
}

}  // namespace kestrion::navigation
