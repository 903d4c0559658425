// Percent-encoding and -decoding into a caller's buffer, so the parser can write in place.
#pragma once

#include <string>
#include <string_view>

#include "weburl/url.h"

namespace weburl::detail {

// Appends input, with every byte of `set` (non-ASCII bytes always are) written as %XX.
void append_percent_encoded(std::string& out, std::string_view input, EncodeSet set);

// Appends input with every valid %XX escape turned into its byte.
void append_percent_decoded(std::string& out, std::string_view input);

}  // namespace weburl::detail
