// Small UTF-8 helpers: validation, decoding to code points, and decoding with U+FFFD
// for every invalid sequence (the way the Encoding Standard's UTF-8 decoder does).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace weburl::detail {

bool is_ascii(std::string_view s) noexcept;

// Decodes s; false when it is not valid UTF-8 (overlongs, surrogates and > U+10FFFF included).
bool decode_utf8(std::string_view s, std::vector<char32_t>& out);
bool is_valid_utf8(std::string_view s) noexcept;

void append_utf8(std::string& out, char32_t cp);

// Appends s, with each maximal invalid subsequence replaced by U+FFFD.
void append_utf8_with_replacement(std::string& out, std::string_view s);

}  // namespace weburl::detail
