// Byte classes used by the parser: one table lookup answers "is this byte in set X".
#pragma once

#include <array>
#include <cstdint>

#include "weburl/url.h"

namespace weburl::detail {

// Bits 0 to 7 are taken by encode_bit, so the other classes start at bit 8 and one 32-bit entry
// holds every class of a byte.
enum CharBit : std::uint32_t {
  // Bits 0..7 are the percent-encode sets, in EncodeSet order.
  kForbiddenHost = 1u << 8,
  kForbiddenDomain = 1u << 9,
  kAlpha = 1u << 10,
  kDigit = 1u << 11,
  kHexDigit = 1u << 12,
  kSchemeChar = 1u << 13,  // alphanumeric, '+', '-', '.'
  kTabOrNewline = 1u << 14,
};

// The bit position is the enumerator's value: C0Control is bit 0 and FormUrlencoded is bit 7.
constexpr std::uint32_t encode_bit(EncodeSet set) {
  return 1u << static_cast<unsigned>(set);
}

constexpr std::array<std::uint32_t, 256> make_char_table() {
  std::array<std::uint32_t, 256> t{};
  for (unsigned c = 0; c < 256; ++c) {
    auto any = [c](const char* list) {
      for (const char* p = list; *p; ++p) {
        if (static_cast<unsigned char>(*p) == c) return true;
      }
      return false;
    };
    // c0 covers the controls, 0x7F and every byte from 0x80 up. Every encode set below builds on
    // it, so each one encodes non-ASCII bytes.
    const bool c0 = c < 0x20 || c > 0x7E;
    const bool fragment = c0 || any(" \"<>`");
    const bool query = c0 || any(" \"#<>");
    const bool special_query = query || c == '\'';
    // Each set extends an earlier one: path extends query (not special_query), and userinfo,
    // component and form extend in turn. Fragment and query are separate branches, since only
    // fragment holds '`' and only query holds '#'.
    const bool path = query || any("?^`{}");
    const bool userinfo = path || any("/:;=@[\\]^|");
    const bool component = userinfo || any("$%&+,");
    const bool form = component || any("!'()~");
    std::uint32_t v = 0;
    if (c0) v |= encode_bit(EncodeSet::C0Control);
    if (fragment) v |= encode_bit(EncodeSet::Fragment);
    if (query) v |= encode_bit(EncodeSet::Query);
    if (special_query) v |= encode_bit(EncodeSet::SpecialQuery);
    if (path) v |= encode_bit(EncodeSet::Path);
    if (userinfo) v |= encode_bit(EncodeSet::Userinfo);
    if (component) v |= encode_bit(EncodeSet::Component);
    if (form) v |= encode_bit(EncodeSet::FormUrlencoded);

    // any() stops at a list's terminating NUL and never matches byte 0, so NUL is tested
    // explicitly.
    const bool forbidden_host = c == 0 || c == '\t' || c == '\n' || c == '\r' || any(" #/:<>?@[\\]^|");
    if (forbidden_host) v |= kForbiddenHost;
    // The forbidden-domain class is the forbidden-host class plus the remaining C0 controls, '%'
    // and 0x7F; bytes from 0x80 up are in neither.
    if (forbidden_host || c < 0x20 || c == '%' || c == 0x7F) v |= kForbiddenDomain;

    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    if (alpha) v |= kAlpha;
    if (digit) v |= kDigit;
    if (digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) v |= kHexDigit;
    if (alpha || digit || c == '+' || c == '-' || c == '.') v |= kSchemeChar;
    if (c == '\t' || c == '\n' || c == '\r') v |= kTabOrNewline;
    t[c] = v;
  }
  return t;
}

inline constexpr std::array<std::uint32_t, 256> kCharTable = make_char_table();

constexpr bool has(char c, std::uint32_t bits) {
  // The cast through unsigned char maps bytes from 0x80 up to indexes 128 to 255 even where char
  // is signed.
  return (kCharTable[static_cast<unsigned char>(c)] & bits) != 0;
}
constexpr bool is_alpha(char c) {
  return has(c, kAlpha);
}
constexpr bool is_digit(char c) {
  return has(c, kDigit);
}
constexpr bool is_hex_digit(char c) {
  return has(c, kHexDigit);
}
constexpr char to_lower(char c) {
  // Lowercasing is ASCII only: 'A' + 32 is 'a', and every other byte is returned unchanged.
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}
constexpr int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // -1 marks a byte that is not a hex digit, so callers can test for it before combining nibbles.
  return -1;
}

// Indexing with a value from 0 to 15 gives its uppercase hex digit, e.g. 10 gives 'A'.
inline constexpr char kUpperHex[] = "0123456789ABCDEF";

}  // namespace weburl::detail
