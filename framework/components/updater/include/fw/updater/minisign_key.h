// minisign public keys: the one reader of the key, for the updater, the configuration's
// generator and the build.
//
// Public-key file (two lines):
//   untrusted comment: <text>     (minisign writes "minisign public key <key id, hex>")
//   Base64("Ed" | key id (8 bytes) | Ed25519 public key (32 bytes))
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "fw/support/result.h"

namespace fw::updater {

using MinisignKeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
  MinisignKeyId key_id{};
  std::array<std::uint8_t, 32> key{};
  // The comment is minisign's own, naming the key id (which then matches the key line's).
  bool comment_names_key = false;
};

// The key id as minisign prints it: the 8 bytes read as a little-endian number, upper-case hex.
[[nodiscard]] std::string key_id_hex(const MinisignKeyId& id);

// The text of a public-key file. A comment of minisign's own form must name the key line's id.
[[nodiscard]] Result<MinisignPublicKey> parse_public_key_file(std::string_view text);
// The updater's setting: the Base64 of a public-key file.
[[nodiscard]] Result<MinisignPublicKey> decode_public_key_setting(std::string_view base64);

}  // namespace fw::updater
