// minisign public keys and signatures, and their verification (libsodium).
//
// Public keys: fw/updater/minisign_key.h. Signature file, as written by `minisign -S` (four lines):
//   untrusted comment: <text>
//   Base64(algorithm (2 bytes) | key id (8 bytes) | signature (64 bytes))
//   trusted comment: <text>
//   Base64(global signature (64 bytes) over signature | trusted comment text)
// Algorithm "ED" signs the BLAKE2b-512 digest of the message (the default since
// minisign 0.8); "Ed" is the legacy form that signs the message itself.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "fw/support/result.h"
#include "fw/updater/minisign_key.h"

namespace fw::updater {

struct MinisignSignature {
  bool prehashed = true;  // "ED"; false for the legacy "Ed"
  MinisignKeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// The text of a signature file (the trailing line feed is optional).
[[nodiscard]] Result<MinisignSignature> parse_signature_file(std::string_view text);

// Checks the key id, the signature over the message and the global signature over the
// trusted comment. Success only when all three hold.
[[nodiscard]] Status verify(const MinisignPublicKey& key, const MinisignSignature& signature,
                            std::span<const std::uint8_t> message);

// The BLAKE2b-512 digest of a message given in pieces: what a prehashed ("ED") signature
// signs, so a download can be verified as it arrives, without holding it.
class MinisignDigest {
 public:
  MinisignDigest() noexcept;
  void update(std::span<const std::uint8_t> bytes) noexcept;
  [[nodiscard]] std::array<std::uint8_t, 64> finish() noexcept;

 private:
  alignas(64) std::array<unsigned char, 384> state_{};  // libsodium's crypto_generichash_state
};

// The signature's key id against the trusted key's, alone (before any download).
[[nodiscard]] Status check_key_id(const MinisignPublicKey& key, const MinisignSignature& signature);

// verify() for a prehashed signature whose message digest is already known.
[[nodiscard]] Status verify_digest(const MinisignPublicKey& key, const MinisignSignature& signature,
                                   const std::array<std::uint8_t, 64>& digest);

// parse_signature_file + verify.
[[nodiscard]] Status verify_signature_file(const MinisignPublicKey& key, std::string_view signature_file,
                                           std::span<const std::uint8_t> message);

}  // namespace fw::updater
