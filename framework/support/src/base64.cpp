/*
 * Encodes and decodes Base64 in the standard and URL alphabets. Both encoders share encode and
 * differ only in alphabet and padding. Decoding first removes padding with strip_padding, then
 * decode_symbols reads the symbols through a 256-entry reverse table. Standard decoding always
 * requires a length that is a multiple of 4; URL decoding applies that rule only when the text
 * ends in '='.
 */
#include "fw/support/base64.h"

#include <array>

namespace fw {
namespace {

constexpr std::string_view standard_alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view url_alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Maps each byte value to its 6-bit index, and to -1 when the byte is not in the alphabet; the
// table is built at compile time.
constexpr std::array<std::int8_t, 256> reverse_table(std::string_view alphabet) {
  std::array<std::int8_t, 256> table{};
  table.fill(-1);
  for (std::size_t i = 0; i < alphabet.size(); ++i)
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  return table;
}

constexpr auto standard_reverse = reverse_table(standard_alphabet);
constexpr auto url_reverse = reverse_table(url_alphabet);

// Packs 3 bytes into 24 bits and emits four 6-bit indexes; for "Man", 0x4D 0x61 0x6E gives
// 0x4D616E, which splits into 19, 22, 5, 46, giving "TWFu".
std::string encode(std::span<const std::uint8_t> data, std::string_view alphabet, bool pad) {
  std::string out;
  // ceil(size / 3) * 4 is the padded length, for example 5 bytes reserve 8 characters.
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    const std::uint32_t n = (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8) | data[i + 2];
    out.push_back(alphabet[(n >> 18) & 63]);
    out.push_back(alphabet[(n >> 12) & 63]);
    out.push_back(alphabet[(n >> 6) & 63]);
    out.push_back(alphabet[n & 63]);
  }
  const std::size_t rest = data.size() - i;
  // One leftover byte gives 2 symbols and two leftover bytes give 3; "M" gives 0x4D0000, which
  // splits into 19 and 16, giving "TQ==" when padded.
  if (rest == 1) {
    const std::uint32_t n = std::uint32_t{data[i]} << 16;
    out.push_back(alphabet[(n >> 18) & 63]);
    out.push_back(alphabet[(n >> 12) & 63]);
    if (pad) out += "==";
  } else if (rest == 2) {
    const std::uint32_t n = (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8);
    out.push_back(alphabet[(n >> 18) & 63]);
    out.push_back(alphabet[(n >> 12) & 63]);
    out.push_back(alphabet[(n >> 6) & 63]);
    if (pad) out.push_back('=');
  }
  return out;
}

// Decodes unpadded symbols; a final group of 2 or 3 symbols must leave its
// unused bits zero so that every byte string has exactly one encoding.
Result<std::vector<std::uint8_t>> decode_symbols(std::string_view text,
                                                 const std::array<std::int8_t, 256>& reverse) {
  // A lone trailing symbol carries only 6 bits, less than one byte.
  if (text.size() % 4 == 1) return error("invalid Base64 length");
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3 + 2);
  std::uint32_t acc = 0;
  int symbols = 0;
  for (char c : text) {
    const std::int8_t v = reverse[static_cast<unsigned char>(c)];
    if (v < 0) return error("invalid Base64 character");
    // Each symbol adds 6 bits, and after 4 symbols the 24 bits become 3 bytes.
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    if (++symbols == 4) {
      out.push_back(static_cast<std::uint8_t>(acc >> 16));
      out.push_back(static_cast<std::uint8_t>(acc >> 8));
      out.push_back(static_cast<std::uint8_t>(acc));
      acc = 0;
      symbols = 0;
    }
  }
  // 2 symbols hold 12 bits: one byte plus 4 bits that must be zero. "TQ" gives 0x4D0, which is
  // accepted as 0x4D, while "TR" gives 0x4D1 and is rejected. 3 symbols hold 18 bits: two bytes
  // plus 2 bits that must be zero.
  if (symbols == 2) {
    if (acc & 0x0F) return error("non-canonical Base64 ending");
    out.push_back(static_cast<std::uint8_t>(acc >> 4));
  } else if (symbols == 3) {
    if (acc & 0x03) return error("non-canonical Base64 ending");
    out.push_back(static_cast<std::uint8_t>(acc >> 10));
    out.push_back(static_cast<std::uint8_t>(acc >> 2));
  }
  return out;
}

// Views the characters as bytes without copying them.
std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Strips one or two '=' when they complete a group of four.
Result<std::string_view> strip_padding(std::string_view text) {
  // At most two '=' are removed; a third '=', or one in the middle, stays in the text and fails
  // later as an invalid character.
  if (text.size() % 4 != 0) return error("Base64 length is not a multiple of 4");
  std::size_t pad = 0;
  while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
  return text.substr(0, text.size() - pad);
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> data) {
  return encode(data, standard_alphabet, true);
}

std::string base64_encode(std::string_view data) {
  return base64_encode(bytes_of(data));
}

Result<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  auto body = strip_padding(text);
  if (!body) return std::unexpected(body.error());
  return decode_symbols(*body, standard_reverse);
}

// The bytes are copied unchanged, so the string may contain NUL characters.
Result<std::string> base64_decode_to_string(std::string_view text) {
  auto bytes = base64_decode(text);
  if (!bytes) return std::unexpected(bytes.error());
  return std::string(bytes->begin(), bytes->end());
}

std::string base64url_encode(std::span<const std::uint8_t> data) {
  return encode(data, url_alphabet, false);
}

std::string base64url_encode(std::string_view data) {
  return base64url_encode(bytes_of(data));
}

// Unpadded text of any length other than 4k+1 is accepted; once the last character is '=', the
// whole text must be a multiple of 4.
Result<std::vector<std::uint8_t>> base64url_decode(std::string_view text) {
  if (!text.empty() && text.back() == '=') {
    auto body = strip_padding(text);
    if (!body) return std::unexpected(body.error());
    text = *body;
  }
  return decode_symbols(text, url_reverse);
}

}  // namespace fw
