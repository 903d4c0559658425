// The URL Standard's "domain to ASCII" (UTS #46 ToASCII with the URL's options), on libidn2.
#pragma once

#include <string>
#include <string_view>

namespace weburl::detail {

// Appends the ASCII form of the UTF-8 domain to out. Returns nullptr on success, else a
// short error text (and out may hold a partial result past its old size).
const char* append_domain_to_ascii(std::string& out, std::string_view domain, bool be_strict);

}  // namespace weburl::detail
