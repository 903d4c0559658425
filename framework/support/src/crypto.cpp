/*
 * Provides SHA-256 and random bytes through libsodium, and each of these first calls
 * ensure_sodium. The std::byte and string overloads view their data as uint8_t and forward to the
 * span overload. to_hex and entropy_bytes16 do not use libsodium.
 */
#include "fw/support/crypto.h"

#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fw {
namespace {

void ensure_sodium() noexcept {
  // Magic static: sodium_init runs once even with racing first callers.
  static const bool ready = [] {
    if (sodium_init() < 0) {
      std::fputs("libsodium initialisation failed\n", stderr);
      std::abort();  // no safe random source: nothing secure can go on
    }
    return true;
  }();
  (void)ready;
}

}  // namespace

Sha256Digest sha256(std::span<const std::uint8_t> data) noexcept {
  ensure_sodium();
  Sha256Digest digest{};
  crypto_hash_sha256(digest.data(), data.data(), data.size());
  return digest;
}

Sha256Digest sha256(std::span<const std::byte> data) noexcept {
  return sha256(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

Sha256Digest sha256(std::string_view data) noexcept {
  return sha256(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

std::string to_hex(std::span<const std::uint8_t> data) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(data.size() * 2);
  for (std::uint8_t b : data) {
    // High nibble first, so 0x3A becomes "3a".
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0x0F]);
  }
  return out;
}

std::vector<std::uint8_t> random_bytes(std::size_t count) {
  ensure_sodium();
  std::vector<std::uint8_t> out(count);
  // A count of 0 skips the call and returns an empty vector.
  if (count > 0) randombytes_buf(out.data(), out.size());
  return out;
}

Result<std::array<std::uint8_t, 16>> entropy_bytes16() noexcept {
  std::array<std::uint8_t, 16> bytes{};
  if (::getentropy(bytes.data(), bytes.size()) != 0) {
    // errno is saved before formatting can change it.
    const int err = errno;
    return error("getentropy failed: {}", std::strerror(err));
  }
  return bytes;
}

}  // namespace fw
