/*
 * Reads a minisign public key file into a MinisignPublicKey and formats key ids for messages. The
 * file must be exactly two lines: an untrusted comment and Base64 of the algorithm tag, the key id
 * and the 32-byte Ed25519 key. When the comment has minisign's usual wording, the hexadecimal id
 * it names must equal the id on the key line. A key can also come from a setting that holds the
 * whole file text Base64-encoded.
 */
#include "fw/updater/minisign_key.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "fw/support/base64.h"
#include "minisign_lines.h"

namespace fw::updater {
namespace {

constexpr std::string_view minisign_comment = "untrusted comment: minisign public key ";

// The hexadecimal id of minisign's comment, against the key line's.
Status check_named_id(std::string_view id_text, const MinisignKeyId& key_id) {
  std::uint64_t named = 0;
  // Parsing stops at the first non-hex character, so "1A2b" parses but "1A2b " is refused by the
  // end check. A value wider than 64 bits fails with an out-of-range error.
  const auto [end, failure] = std::from_chars(id_text.data(), id_text.data() + id_text.size(), named, 16);
  if (id_text.empty() || failure != std::errc{} || end != id_text.data() + id_text.size()) {
    return error("the comment line does not end in a hexadecimal key id");
  }
  std::uint64_t actual = 0;
  // Key id bytes are read as a little-endian number: bytes 01 02 03 04 05 06 07 08 give
  // 0x0807060504030201. key_id_hex prints them in the same reversed order, so its text matches the
  // comment's.
  for (auto it = key_id.rbegin(); it != key_id.rend(); ++it) actual = (actual << 8) | *it;
  if (named != actual) return error("the key id in the comment differs from the key line's");
  return {};
}

}  // namespace

std::string key_id_hex(const MinisignKeyId& id) {
  std::string out;
  for (auto it = id.rbegin(); it != id.rend(); ++it) out += fmt::format("{:02X}", *it);
  return out;
}

Result<MinisignPublicKey> parse_public_key_file(std::string_view text) {
  const auto lines = detail::split_lines(text);
  if (lines.size() != 2) return error("the public key does not decode to two lines, but {}", lines.size());
  if (!lines[0].starts_with(detail::untrusted_prefix)) {
    return error("the public key's first line is not an untrusted comment");
  }
  const auto bytes = base64_decode(lines[1]);
  // 42 bytes is the 2-byte "Ed" tag, the 8-byte key id at offset 2 and the 32-byte key at offset
  // 10.
  if (!bytes || bytes->size() != 42) return error("the key line is not the Base64 form of 42 bytes");
  if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') return error("the key line does not hold an Ed25519 key");
  MinisignPublicKey key;
  std::copy_n(bytes->begin() + 2, 8, key.key_id.begin());
  std::copy_n(bytes->begin() + 10, 32, key.key.begin());
  // Any other untrusted comment is accepted without a check, and comment_names_key then stays at
  // its default.
  if (lines[0].starts_with(minisign_comment)) {
    if (auto named = check_named_id(lines[0].substr(minisign_comment.size()), key.key_id); !named) {
      return std::unexpected(std::move(named.error()));
    }
    key.comment_names_key = true;
  }
  return key;
}

Result<MinisignPublicKey> decode_public_key_setting(std::string_view base64) {
  // The setting is one more layer of Base64 around the complete key file text, comments included.
  auto text = base64_decode_to_string(base64);
  if (!text) return error("the public key is not valid Base64: {}", text.error().message);
  return parse_public_key_file(*text);
}

}  // namespace fw::updater
