/*
 * Wraps libsodium for Base64 in the standard alphabet with padding, and for SHA-256 hash sources
 * of a content security policy. Each function first makes sure libsodium is initialised through a
 * once-only static. csp_sha256_source hashes the text and formats the digest with base64_encode.
 */
#include "digest.h"

#include <sodium.h>

namespace kestrion::codegen {

namespace {
bool sodium_ready() {
  // The function-local static runs sodium_init once, even when several threads call at the same
  // time.
  static const bool ready = sodium_init() >= 0;
  return ready;
}
}  // namespace

std::string base64_encode(std::string_view bytes) {
  (void)sodium_ready();
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  // sodium_base64_ENCODED_LEN counts room for a NUL; for example, 3 input bytes give a 5-byte
  // buffer, which is cut back to 4 characters.
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  (void)sodium_ready();
  // Each 4 characters decode to at most 3 bytes, and the extra 3 leave room for a partial group;
  // for example, 8 characters give a 9-byte buffer.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // A parse that stops before the end of the text means trailing characters, so it fails like an
  // outright decode error.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

std::string csp_sha256_source(std::string_view text) {
  (void)sodium_ready();
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  return "'sha256-" + base64_encode({reinterpret_cast<const char*>(digest), sizeof digest}) + "'";
}

}  // namespace kestrion::codegen
