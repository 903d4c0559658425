// The updater component's settings, as the configuration gives them:
//   { "endpoints": ["https://..."], "pubkey": "<Base64 of a minisign public-key file>",
//     "windows": { ... } }
// "windows" has no effect on Linux and is not read. There is no setting that allows plain
// HTTP: every endpoint must be https.
#pragma once

#include <weburl/url.h>

#include <string_view>
#include <vector>

#include "fw/support/json.h"
#include "fw/support/result.h"
#include "fw/updater/minisign.h"

namespace fw::updater {

struct UpdaterSettings {
  std::vector<weburl::Url> endpoints;
  MinisignPublicKey pubkey;
};

// Refuses a URL whose scheme is not exactly "https".
[[nodiscard]] Status require_https(const weburl::Url& url);

[[nodiscard]] Result<UpdaterSettings> parse_updater_settings(const Json& settings);

}  // namespace fw::updater
