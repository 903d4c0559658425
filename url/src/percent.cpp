/*
 * Percent-encodes the bytes of a chosen encode set and decodes %XX escapes, each appending to a
 * caller's string. percent_encode and percent_decode wrap these helpers, returning a fresh string
 * reserved to the input size.
 */
#include "percent.h"

#include "chars.h"

namespace weburl::detail {

void append_percent_encoded(std::string& out, std::string_view input, EncodeSet set) {
  // The set is turned into its bit once, and each byte is then tested against that bit with has.
  const std::uint32_t bit = encode_bit(set);
  const char* p = input.data();
  const char* const end = p + input.size();
  while (p != end) {
    // Copy the longest run that needs no escape in one go.
    const char* run = p;
    while (p != end && !has(*p, bit)) ++p;
    out.append(run, static_cast<std::size_t>(p - run));
    if (p == end) break;
    // The byte is cast to unsigned so that a byte at or above 0x80 splits cleanly into its high
    // and low nibble for the table, e.g. 0xE9 becomes %E9.
    const auto byte = static_cast<unsigned char>(*p++);
    const char escaped[3] = {'%', kUpperHex[byte >> 4], kUpperHex[byte & 0xF]};
    out.append(escaped, 3);
  }
}

void append_percent_decoded(std::string& out, std::string_view input) {
  const std::size_t n = input.size();
  std::size_t i = 0;
  while (i < n) {
    const std::size_t pct = input.find('%', i);
    if (pct == std::string_view::npos) {
      out.append(input.substr(i));
      return;
    }
    out.append(input.substr(i, pct - i));
    // Both following characters must exist and be hex digits; otherwise the '%' is copied as is
    // and scanning resumes right after it, so "%G1" and a trailing "%4" pass through unchanged.
    if (pct + 2 < n && is_hex_digit(input[pct + 1]) && is_hex_digit(input[pct + 2])) {
      // High nibble first: "%41" gives 4*16+1 = 65, which is 'A'.
      out.push_back(static_cast<char>(hex_value(input[pct + 1]) * 16 + hex_value(input[pct + 2])));
      i = pct + 3;
    } else {
      out.push_back('%');
      i = pct + 1;
    }
  }
}

}  // namespace weburl::detail

namespace weburl {

std::string percent_encode(std::string_view input, EncodeSet set) {
  std::string out;
  // Input size is a lower bound for encoding, where escapes only grow the output, and an upper
  // bound for decoding, where they only shrink it.
  out.reserve(input.size());
  detail::append_percent_encoded(out, input, set);
  return out;
}

std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  detail::append_percent_decoded(out, input);
  return out;
}

}  // namespace weburl
