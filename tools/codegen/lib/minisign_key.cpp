#include "minisign_key.h"

#include <string>

#include "fw/updater/minisign_key.h"

namespace kestrion::codegen {

Expected<MinisignPublicKey> decode_minisign_pubkey(std::string_view base64_file) {
  // What minisign writes for a key is always this long; the updater reads it the same way.
  if (base64_file.size() != 152) {
    return fail("the public key must be 152 characters of Base64, not " + std::to_string(base64_file.size()));
  }
  auto key = fw::updater::decode_public_key_setting(base64_file);
  if (!key) return fail(key.error().message);
  if (!key->comment_names_key) return fail("the first line is not a minisign public-key comment");
  MinisignPublicKey out;
  for (auto it = key->key_id.rbegin(); it != key->key_id.rend(); ++it) out.key_id = (out.key_id << 8) | *it;
  out.key = key->key;
  return out;
}

}  // namespace kestrion::codegen
