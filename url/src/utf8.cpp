/*
 * Decodes UTF-8 one sequence at a time with a shared step that range-checks each byte, and builds
 * validation, decoding to code points, and replacement decoding on that step. append_utf8 goes the
 * other way, writing one code point as one to four bytes.
 */
#include "utf8.h"

#include <cstdint>

namespace weburl::detail {

namespace {

// One step of the Encoding Standard's UTF-8 decoder. Reads the sequence at s[i]; returns the
// code point and advances i past it, or returns -1 and advances i past the maximal invalid
// subpart (at least one byte).
long next_code_point(std::string_view s, std::size_t& i) noexcept {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int needed = 0;
  std::uint32_t cp = 0;
  // This is the allowed range for the next continuation byte. It is narrowed only for the second
  // byte, to exclude overlongs (after E0 or F0), surrogates (after ED), and values above U+10FFFF
  // (after F4).
  unsigned char lower = 0x80, upper = 0xBF;
  // C0 and C1 could only begin overlong forms, so two-byte leads start at C2. Stray continuation
  // bytes and leads above F4 fall to the else branch.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    needed = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (b0 == 0xE0) lower = 0xA0;
    if (b0 == 0xED) upper = 0x9F;
    needed = 2;
    cp = b0 & 0xF;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (b0 == 0xF0) lower = 0x90;
    if (b0 == 0xF4) upper = 0x8F;
    needed = 3;
    cp = b0 & 0x7;
  } else {
    ++i;
    return -1;
  }
  std::size_t j = i + 1;
  for (int k = 0; k < needed; ++k, ++j) {
    // For a truncated sequence, i moves to the end, so the whole incomplete tail counts as one
    // invalid subpart.
    if (j >= s.size()) {
      i = j;
      return -1;
    }
    const auto b = static_cast<unsigned char>(s[j]);
    if (b < lower || b > upper) {
      i = j;  // the offending byte starts the next sequence
      return -1;
    }
    // Only the first continuation byte gets the narrowed range.
    lower = 0x80;
    upper = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
  }
  i = j;
  return static_cast<long>(cp);
}

}  // namespace

bool is_ascii(std::string_view s) noexcept {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

bool decode_utf8(std::string_view s, std::vector<char32_t>& out) {
  std::size_t i = 0;
  while (i < s.size()) {
    // Stops at the first invalid sequence; out keeps the code points decoded before it.
    const long cp = next_code_point(s, i);
    if (cp < 0) return false;
    out.push_back(static_cast<char32_t>(cp));
  }
  return true;
}

bool is_valid_utf8(std::string_view s) noexcept {
  std::size_t i = 0;
  while (i < s.size()) {
    if (next_code_point(s, i) < 0) return false;
  }
  return true;
}

// cp is not validated; anything at or above 0x10000 takes four bytes. For example, U+00E9 gives
// 0xC0|3 = C3, then 0x80|0x29 = A9.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

void append_utf8_with_replacement(std::string& out, std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t start = i;
    if (next_code_point(s, i) < 0) {
      // One replacement is appended per failed step, so E0 80 yields two: E0 fails on 80, which
      // then fails alone as a stray continuation byte.
      out.append("\xEF\xBF\xBD");
    } else {
      // Valid sequences are copied as their original bytes, not re-encoded.
      out.append(s.substr(start, i - start));
    }
  }
}

}  // namespace weburl::detail
