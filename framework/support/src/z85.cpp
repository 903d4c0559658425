/*
 * Encodes bytes as Z85 text, four bytes to five characters, and decodes such text back. Decoding
 * rejects lengths that are not whole groups, characters outside the alphabet and groups beyond 32
 * bits.
 */
#include "fw/support/z85.h"

#include <array>

namespace fw {
namespace {

constexpr std::string_view alphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
static_assert(alphabet.size() == 85);

// Built at compile time from the alphabet: each alphabet character maps to its digit value and
// every other byte maps to -1.
constexpr std::array<std::int8_t, 256> reverse = [] {
  std::array<std::int8_t, 256> table{};
  table.fill(-1);
  for (std::size_t i = 0; i < alphabet.size(); ++i)
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  return table;
}();

}  // namespace

Result<std::string> z85_encode(std::span<const std::uint8_t> data) {
  // Empty input passes this check and gives empty text.
  if (data.size() % 4 != 0) return error("Z85 input length {} is not a multiple of 4", data.size());
  std::string out;
  out.reserve(data.size() / 4 * 5);
  for (std::size_t i = 0; i < data.size(); i += 4) {
    // Each group is read big-endian and written as five base-85 digits, most significant first, so
    // four zero bytes become 00000.
    std::uint32_t value = (std::uint32_t{data[i]} << 24) | (std::uint32_t{data[i + 1]} << 16) |
                          (std::uint32_t{data[i + 2]} << 8) | data[i + 3];
    char digits[5];
    for (int d = 4; d >= 0; --d) {
      digits[d] = alphabet[value % 85];
      value /= 85;
    }
    out.append(digits, 5);
  }
  return out;
}

Result<std::vector<std::uint8_t>> z85_decode(std::string_view text) {
  if (text.size() % 5 != 0) return error("Z85 text length {} is not a multiple of 5", text.size());
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 5 * 4);
  for (std::size_t i = 0; i < text.size(); i += 5) {
    // The value is 64 bits wide because five digits reach 85^5 - 1, more than 32 bits can hold; a
    // group past that is refused below.
    std::uint64_t value = 0;
    for (std::size_t d = 0; d < 5; ++d) {
      const std::int8_t v = reverse[static_cast<unsigned char>(text[i + d])];
      if (v < 0) return error("invalid Z85 character at offset {}", i + d);
      value = value * 85 + static_cast<std::uint64_t>(v);
    }
    if (value > 0xFFFFFFFFu) return error("Z85 group at offset {} exceeds 32 bits", i);
    out.push_back(static_cast<std::uint8_t>(value >> 24));
    out.push_back(static_cast<std::uint8_t>(value >> 16));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
  }
  return out;
}

}  // namespace fw
