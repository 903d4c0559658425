// The updater's requests on the framework's HTTPS client.
#pragma once

#include <string>
#include <string_view>

#include "fw/https/client.h"
#include "fw/support/result.h"
#include "fw/updater/updater.h"

namespace fw::updater::detail {

// A GET of `url` with the settings' headers, user agent, time-outs, CA file and cancel flag,
// "Accept: <accept>", redirects followed to https only.
[[nodiscard]] https::Request get_request(const RequestSettings& settings, std::string url,
                                         std::string_view accept);

// Performs it. A transport failure is an error, saying which request failed; any HTTP status
// is an answer.
[[nodiscard]] Result<https::Reply> fetch(const https::Request& request);

}  // namespace fw::updater::detail
