// The updater's public key: Base64 of a minisign public-key file, i.e. the two lines
//   untrusted comment: minisign public key <key id, hex>
//   <Base64 of "Ed", the 8-byte key id (little-endian) and the 32-byte Ed25519 key>
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "expected.h"

namespace kestrion::codegen {

struct MinisignPublicKey {
  std::uint64_t key_id = 0;
  std::array<std::uint8_t, 32> key{};
};

Expected<MinisignPublicKey> decode_minisign_pubkey(std::string_view base64_file);

}  // namespace kestrion::codegen
