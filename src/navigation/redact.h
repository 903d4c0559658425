// The form in which a URL may be written to the log.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrion::navigation {

inline constexpr std::size_t MAX_LOGGED_URL_BYTES = 512;
inline constexpr std::string_view REDACTED = "…";

// Every URL that goes to the log passes through here. A return link (its query carries the
// sign-in code and state) and the exchange endpoint keep no query and no fragment; a data:
// URL keeps its media type only; anything longer than MAX_LOGGED_URL_BYTES is cut there
// (at a character boundary). What was taken out is marked with "…".
std::string redact_url(std::string_view url);

}  // namespace kestrion::navigation
