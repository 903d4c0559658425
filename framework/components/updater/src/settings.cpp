/*
 * Turns the JSON updater settings into UpdaterSettings. Each item of the 'endpoints' array must be
 * a string that parses as an https URL, and 'pubkey' must be a string that the key decoder
 * accepts. The first failure ends parsing and is returned as the error.
 */
#include "fw/updater/settings.h"

#include <string>

namespace fw::updater {

// The scheme must equal "https" exactly; UpdaterBuilder::endpoints applies the same check to
// endpoints set in code.
Status require_https(const weburl::Url& url) {
  if (url.scheme() != "https") {
    return error("the update endpoint '{}' does not use https", url.href());
  }
  return {};
}

Result<UpdaterSettings> parse_updater_settings(const Json& settings) {
  if (!settings.is_object()) return error("the updater settings are not an object");

  UpdaterSettings out;
  const auto endpoints = settings.find("endpoints");
  if (endpoints == settings.end() || !endpoints->is_array()) {
    return error("the updater settings have no array 'endpoints'");
  }
  // An empty array passes here; UpdaterBuilder::build refuses an endpoint list with no entries.
  for (const Json& item : *endpoints) {
    if (!item.is_string()) return error("an updater endpoint is not a string");
    const auto& text = item.get_ref<const std::string&>();
    auto url = weburl::Url::parse(text);
    if (!url) return error("the update endpoint '{}' is not a URL: {}", text, url.error().message);
    // The https error is passed on unchanged, so its message shows the parsed URL's href rather
    // than the text as written.
    if (auto https = require_https(*url); !https) return std::unexpected(std::move(https.error()));
    out.endpoints.push_back(std::move(*url));
  }

  const auto pubkey = settings.find("pubkey");
  if (pubkey == settings.end() || !pubkey->is_string()) {
    return error("the updater settings have no string 'pubkey'");
  }
  auto key = decode_public_key_setting(pubkey->get_ref<const std::string&>());
  if (!key) return error("the updater's public key is malformed: {}", key.error().message);
  out.pubkey = *key;
  return out;
}

}  // namespace fw::updater
