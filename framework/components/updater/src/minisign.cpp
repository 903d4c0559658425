/*
 * Reads minisign signature files and checks Ed25519 signatures with libsodium against a trusted
 * public key. The key id is always compared first. A prehashed signature is then checked against
 * the 64-byte BLAKE2b digest of the data, computed here by MinisignDigest or by the caller through
 * verify_digest, while a legacy one is checked against the data itself. After the data signature
 * passes, the global signature over the signature bytes and the trusted comment is checked too.
 * Any entry point that reaches libsodium first calls ensure_sodium, whose static initialises the
 * library once.
 */
#include "fw/updater/minisign.h"

#include <fmt/format.h>
#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "fw/support/base64.h"
#include "minisign_lines.h"

namespace fw::updater {
namespace {

using detail::split_lines;
using detail::untrusted_prefix;
constexpr std::string_view trusted_prefix = "trusted comment: ";

void ensure_sodium() noexcept {
  // The function-local static runs sodium_init only on the first call, and C++ makes that first
  // call thread-safe. A failure is not reported.
  static const bool ready = sodium_init() >= 0;
  (void)ready;  // verification below does not depend on the random source
}

// Decodes one Base64 line and requires an exact decoded length, so that the fixed offsets used by
// the caller stay in bounds.
Result<std::vector<std::uint8_t>> decode_line(std::string_view line, std::size_t expected_size,
                                              std::string_view what) {
  auto bytes = base64_decode(line);
  if (!bytes) return error("the {} is not Base64: {}", what, bytes.error().message);
  if (bytes->size() != expected_size) {
    return error("the {} holds {} bytes instead of {}", what, bytes->size(), expected_size);
  }
  return bytes;
}

}  // namespace

Result<MinisignSignature> parse_signature_file(std::string_view text) {
  const auto lines = split_lines(text);
  // The expected layout is an untrusted comment, the signature line, the trusted comment and the
  // global signature line. split_lines drops a final line feed, so a file ending in a newline
  // still counts as 4 lines.
  if (lines.size() != 4) return error("a minisign signature has 4 lines, not {}", lines.size());
  if (!lines[0].starts_with(untrusted_prefix)) {
    return error("the signature's first line is not an untrusted comment");
  }
  if (!lines[2].starts_with(trusted_prefix)) {
    return error("the signature's third line is not a trusted comment");
  }
  // 74 bytes is the 2-byte algorithm tag, the 8-byte key id and the 64-byte signature, matching
  // the copies below at offsets 2 and 10.
  auto sig = decode_line(lines[1], 74, "signature line");
  if (!sig) return std::unexpected(std::move(sig.error()));
  auto global = decode_line(lines[3], 64, "global signature line");
  if (!global) return std::unexpected(std::move(global.error()));

  MinisignSignature out;
  // The "ED" tag marks a signature over the BLAKE2b digest of the data, and "Ed" marks one over
  // the raw data. Any other tag is refused.
  if ((*sig)[0] == 'E' && (*sig)[1] == 'D') {
    out.prehashed = true;
  } else if ((*sig)[0] == 'E' && (*sig)[1] == 'd') {
    out.prehashed = false;
  } else {
    return error("unknown signature algorithm");
  }
  std::copy_n(sig->begin() + 2, 8, out.key_id.begin());
  std::copy_n(sig->begin() + 10, 64, out.signature.begin());
  out.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
  std::copy(global->begin(), global->end(), out.global_signature.begin());
  return out;
}

namespace {

Status verify_signed_bytes(const MinisignPublicKey& key, const MinisignSignature& signature,
                           std::span<const std::uint8_t> signed_bytes) {
  // First check: the data signature must match the given bytes, which are the digest or the raw
  // message depending on the caller.
  if (crypto_sign_verify_detached(signature.signature.data(), signed_bytes.data(), signed_bytes.size(),
                                  key.key.data()) != 0) {
    return error(ErrorKind::refused, "the signature does not match the data");
  }
  // The trusted comment is signed together with the signature; an edited comment fails here.
  std::vector<std::uint8_t> global_message(signature.signature.begin(), signature.signature.end());
  global_message.insert(global_message.end(), signature.trusted_comment.begin(),
                        signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global_message.data(),
                                  global_message.size(), key.key.data()) != 0) {
    return error(ErrorKind::refused, "the signature's trusted comment does not match its global signature");
  }
  return {};
}

}  // namespace

// MinisignDigest keeps libsodium's hashing state inside its own byte storage state_, which is
// reinterpreted as that state below. The assert requires the state to fit 384 bytes and need no
// more than 64-byte alignment.
static_assert(sizeof(crypto_generichash_state) <= 384 && alignof(crypto_generichash_state) <= 64);

MinisignDigest::MinisignDigest() noexcept {
  ensure_sodium();
  // No key and the maximum output length give an unkeyed 64-byte BLAKE2b hash, which finish must
  // read out at that same size. update may be called any number of times in between.
  crypto_generichash_init(reinterpret_cast<crypto_generichash_state*>(state_.data()), nullptr, 0,
                          crypto_generichash_BYTES_MAX);
}

void MinisignDigest::update(std::span<const std::uint8_t> bytes) noexcept {
  crypto_generichash_update(reinterpret_cast<crypto_generichash_state*>(state_.data()), bytes.data(),
                            bytes.size());
}

std::array<std::uint8_t, 64> MinisignDigest::finish() noexcept {
  std::array<std::uint8_t, 64> digest{};
  crypto_generichash_final(reinterpret_cast<crypto_generichash_state*>(state_.data()), digest.data(),
                           digest.size());
  return digest;
}

// Comparing ids first gives a clear "wrong key" error, naming both ids in hex, before any
// cryptographic check fails.
Status check_key_id(const MinisignPublicKey& key, const MinisignSignature& signature) {
  if (signature.key_id != key.key_id) {
    return error(ErrorKind::refused, "the signature was made with key {}, not with the trusted key {}",
                 key_id_hex(signature.key_id), key_id_hex(key.key_id));
  }
  return {};
}

// For callers that hashed the data themselves with MinisignDigest, for example while streaming it.
// A legacy signature cannot be checked from a digest, so it is refused.
Status verify_digest(const MinisignPublicKey& key, const MinisignSignature& signature,
                     const std::array<std::uint8_t, 64>& digest) {
  ensure_sodium();
  if (auto same_key = check_key_id(key, signature); !same_key) return same_key;
  if (!signature.prehashed) return error("a legacy signature signs the whole data, not its digest");
  return verify_signed_bytes(key, signature, digest);
}

Status verify(const MinisignPublicKey& key, const MinisignSignature& signature,
              std::span<const std::uint8_t> message) {
  ensure_sodium();
  if (auto same_key = check_key_id(key, signature); !same_key) return same_key;
  // Legacy signatures cover the whole message. Prehashed ones are checked against its digest,
  // computed here in a single update call.
  if (!signature.prehashed) return verify_signed_bytes(key, signature, message);
  MinisignDigest digest;
  digest.update(message);
  return verify_signed_bytes(key, signature, digest.finish());
}

Status verify_signature_file(const MinisignPublicKey& key, std::string_view signature_file,
                             std::span<const std::uint8_t> message) {
  auto signature = parse_signature_file(signature_file);
  if (!signature) return std::unexpected(std::move(signature.error()));
  return verify(key, *signature, message);
}

}  // namespace fw::updater
